/*
 * Keeps files as nodes in a map by name and moves bytes between them and the caller, failing where
 * a node's script says so. An opening shares its node with the map, so it goes on working after
 * the name is erased or replaced. Failures leave their reason in one shared variable, and a
 * counter follows openings until they are closed or discarded. Tests put a file first, then attach
 * its script.
 */
#include "tests/fake_files.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "core/files.h"

namespace fake_files {
namespace {

struct Node {
    Bytes content;
    bool folder = false;
    Script script;
};

std::map<std::string, std::shared_ptr<Node>>& Files() {
    static std::map<std::string, std::shared_ptr<Node>> files;
    return files;
}

// Success doesn't reset this, so it means something only right after a failure.
int lastFailure = 0;

template <typename T>
T Failing(T result, int reason) {
    lastFailure = reason;
    return result;
}

int& Open() {
    static int open = 0;
    return open;
}

std::shared_ptr<Node> Find(const char* name) {
    const auto found = Files().find(name);
    return found == Files().end() ? nullptr : found->second;
}

}  // namespace

void Clear() {
    Files().clear();
    Open() = 0;
    lastFailure = 0;
}

void Put(const std::string& name, const Bytes& content) {
    // A new node drops any earlier script; openings of the old node keep the old content.
    Files()[name] = std::make_shared<Node>();
    Files()[name]->content = content;
}

void PutFolder(const std::string& name) {
    Files()[name] = std::make_shared<Node>();
    Files()[name]->folder = true;
}

// Throws if the name was not put before.
void Fail(const std::string& name, const Script& script) { Files().at(name)->script = script; }

bool Exists(const std::string& name) { return Files().count(name) != 0; }

Bytes Content(const std::string& name) { return Files().at(name)->content; }

std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& file : Files()) names.push_back(file.first);
    return names;
}

int OpenCount() { return Open(); }

}  // namespace fake_files

using namespace fake_files;

struct HostFile {
    std::shared_ptr<Node> node;
    long long place;         // bytes moved through this opening
    // Reading compares this with the present size to notice a cut.
    std::size_t lengthAtOpen;
};

HostFile* OpenFileForReading(const char* path) {
    const std::shared_ptr<Node> node = Find(path);
    if (!node || node->folder) return Failing(nullptr, node ? EISDIR : ENOENT);
    ++Open();
    return new HostFile{node, 0, node->content.size()};
}

// Files in memory keep no permission bits, so there are none to take over.
HostFile* OpenFileForWriting(const char* path, HostFile*) {
    std::shared_ptr<Node> node = Find(path);
    if (node && node->folder) return Failing(nullptr, EISDIR);
    if (!node) {
        if (*path == '\0') return Failing(nullptr, ENOENT);
        node = Files()[path] = std::make_shared<Node>();
    }
    // An existing node is emptied, not replaced, so its script still applies to this opening.
    node->content.clear();
    ++Open();
    return new HostFile{node, 0, 0};
}

// Compares nodes, not names; a path that names nothing is never the same file.
bool IsSameFile(HostFile* file, const char* path) { return Find(path) == file->node; }

long long LengthAtOpen(const HostFile* file) { return (long long)file->lengthAtOpen; }

long long ReadFromFile(HostFile* file, void* buffer, std::size_t size) {
    Node& node = *file->node;
    const Script& script = node.script;
    // The cut comes before the other checks, so this same call already sees the shorter file. With
    // 10 bytes, cutAt 4 and cutTo 6, reads give 4, then 2, then -1 with reason 0.
    if (script.cutAt >= 0 && file->place >= script.cutAt && node.content.size() > std::size_t(script.cutTo))
        node.content.resize(std::size_t(script.cutTo));
    if (script.readFailsAt >= 0 && file->place >= script.readFailsAt) return Failing(-1, script.reason);
    const std::size_t place = std::size_t(file->place);
    const std::size_t left = place < node.content.size() ? node.content.size() - place : 0;
    // A file cut while it is read ends in a read error, as files.h promises.
    if (left == 0) return node.content.size() < file->lengthAtOpen ? Failing(-1, 0) : 0;
    std::size_t n = std::min(size, left);
    if (script.piece > 0) n = std::min(n, script.piece);
    // Stops short of the place so that the next call fails exactly there: failing at 10 from place
    // 8 hands over 2 bytes.
    if (script.readFailsAt >= 0) n = std::min(n, std::size_t(script.readFailsAt - file->place));
    if (script.cutAt > file->place) n = std::min(n, std::size_t(script.cutAt - file->place));
    std::memcpy(buffer, node.content.data() + place, n);
    file->place += (long long)n;
    return (long long)n;
}

bool WriteToFile(HostFile* file, const void* data, std::size_t size) {
    Node& node = *file->node;
    std::size_t n = size;
    // The part that fits is stored before the failure: failing at 5 from place 3, a write of 4
    // stores 2.
    if (node.script.writeFailsAt >= 0)
        n = std::min(n, std::size_t(std::max(0LL, node.script.writeFailsAt - file->place)));
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    node.content.insert(node.content.end(), bytes, bytes + n);
    file->place += (long long)n;
    return n == size || Failing(false, node.script.reason);
}

bool CloseFile(HostFile* file) {
    // The script is read before the delete, which may release the node.
    const bool ok = !file->node->script.closeFails || Failing(false, file->node->script.reason);
    delete file;
    --Open();
    return ok;
}

void DiscardFile(HostFile* file, const char* path) {
    // Emptied first, since another opening may still hold this node.
    file->node->content.clear();
    // Erases the name only while it still leads to this node, so a file put there since stays.
    if (Find(path) == file->node) Files().erase(path);
    delete file;
    --Open();
}

bool CloseTarget(HostFile* file, const char* path) {
    if (!file->node->script.closeFails) return CloseFile(file);
    // Copied out because DiscardFile deletes the opening.
    const int reason = file->node->script.reason;
    DiscardFile(file, path);
    return Failing(false, reason);
}

int LastFileFailure() { return lastFailure; }
