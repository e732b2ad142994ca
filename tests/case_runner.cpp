// Runs one case of a command-line table (tests/cases/*.tsv) on the built
// programs: the Linux build, and with --windows orv.exe under Wine beside
// it, both in folders that start alike. Each run must end with the case's
// exit status and message and leave the files the case says; the two
// builds must also end alike, file for file and byte for byte. The Linux
// program runs with the fault library preloaded (tests/fault_shim.c),
// which fails nothing here but adds a line for any descriptor left open.
//
//   case_runner TABLE CASE --linux ORV [--windows ORV_EXE DRIVER_EXE SHORT_NAME_EXE]
//
// Exit status 0 when the case holds, 1 when not (saying why), 77 when the
// machine can't make what the case needs (a device node, a mount: root).
//
// A table is one case a line, its columns parted by tabs; lines that start
// with "#" and the header line ("case ...") are comments.
//   case     the case's name (ctest lists it as cases.TABLE.CASE)
//   linux    the words on Linux (each an argument of its own), parted by
//            blanks; in double quotes a word may hold blanks, and ""
//            is an empty word; "-": not run there
//   windows  orv.exe's command line after its name, as it is; "=": the
//            Linux words; "-": not run there; empty: no words, the run
//            without them. A line that starts with "=" is the whole
//            command line, the program's name included.
//   before   what is made besides the files every case starts from (below)
//   status   the exit status; 128 + N for a run ended by signal N, as a
//            shell gives it (137 for a run that "kill" ends, on both builds)
//   message  the error's name in tests/golden/messages.tsv, whose text
//            the run must show ("Error: TEXT" on Linux, a box captioned
//            "Error" on Windows); "usage": the usage box is the last thing
//            shown ("CAPTION: TEXT" on Linux); empty for none. For an
//            error at a file, the name is followed by that file as given
//            (a word as in the words) and the system's reason, an errno
//            name ("ENOENT", "-" for none), which the Linux line adds:
//            "Error: TEXT: FILE: REASON" with the reason as strerror says
//            it in the C locale (tests/process.h); a box says TEXT alone
//   after    how the files end (below); every file not named must end as
//            it began, and no other file may appear
//   steps    (Windows only) driver steps before the error box, parted by
//            " ; " (see tests/windows/driver.cpp)
// In the words, " ; " parts runs made one after the other in the same
// folder. In every column {tab} is a tab, {quote} a double quote, {xHH}
// the byte of hexadecimal value HH, {TEXT*N} TEXT N times (a character,
// a word, or these themselves: {q*300}, {あ*128}, {{x82}{xA0}*127}),
// {message:NAME} the text of the message NAME (tests/golden/messages.tsv),
// {dir} the case's folder, {usage} and {question} the golden files of those
// texts, {dialog-keys} that of the password dialog's keyboard walk (each as
// the build that runs names it) and {short:NAME} the 8.3
// name of NAME (Windows only). "before" and "after" are parted into items
// as the Linux words are.
//
// Every case starts from these files: "source" (100 003 random bytes),
// "keyfile" (the text "key file" and a line feed), "empty" (no bytes),
// "oldtarget" (5000 other random bytes), "hardlink" (a second name of
// source), "symlink" (a symbolic link to source), and the empty folder
// "folder". "before" may add, parted by blanks:
//   limit=BYTES          writes past BYTES into any file fail (a file size limit)
//   codepage=N           orv.exe runs with Windows's ANSI code page N (932;
//                        1252 otherwise), its driver too (Windows only)
//   NAME=program         a copy of the program under test, which the run
//                        then starts (in new folders, if NAME names any)
//   NAME=device:MAJ,MIN  a character device node
//   NAME=copy:FILE       a copy of FILE (in new folders, if NAME names any)
//   NAME=link:FILE       a second name of FILE
//   NAME=symlink:FILE    a symbolic link to FILE
//   NAME=pipe:FILE       a named pipe that gives FILE's bytes once (Linux only)
//   NAME=random:BYTES    BYTES random bytes, the same in every case
//   NAME=slow:FILE       a named pipe that gives FILE's bytes 64 KiB at a time,
//                        50 ms apart, as a slow disk or network does, and then
//                        stays open with nothing more, as a source that stalls
//   kill=NAME:BYTES      once the run has written BYTES bytes into its target
//                        NAME, it is ended outright, each system's own way:
//                        SIGKILL on Linux (once it holds a file open for
//                        writing that long: a new target has no name yet),
//                        TerminateProcess on Windows, as the task manager
//                        does (once NAME is that long)
//   NAME=mode:OCTAL      the permissions of NAME (made already) set to OCTAL
//   NAME=readonly        a folder mounted read-only
//   NAME=tmpfs:BYTES     an empty tmpfs of BYTES mounted as a folder (root)
//   user=nobody          the Linux runs are made as the user nobody when the
//                        runner is root, so that rights are not overridden
//   NAME=bindfs:FOLDER   FOLDER (made already) seen again at NAME through a
//                        FUSE mount that passes it through (bindfs): the
//                        same files under another device
//   without=LIBRARY      (Windows only) the window library LIBRARY can't be
//                        loaded; the Linux runs have neither a terminal nor
//                        a display, so nothing can be shown there either
// "after" names, parted by blanks:
//   NAME=FILE            NAME holds FILE's first bytes
//   NAME=FILE#TEXT       NAME holds FILE's first bytes coded with the
//                        password TEXT ("" is the empty password)
//   NAME=FILE@KEYFILE    ... coded with the key the password file KEYFILE gives
//   -NAME                NAME is gone
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/expected.h"
#include "tests/process.h"
#include "tests/scratch.h"
#include "tests/wine_path.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSkip = 77;

struct Skip {
    std::string why;
};

struct Case {
    std::string name, linux, windows, before;
    int status = 0;
    std::string message, after, steps;
    std::string caption = "Error";
    bool atFile = false;       // an error at a file, which the Linux line names ...
    std::string file{}, reason{};  // ... with the system's reason
};

// The errno names the tables use, as strerror says them in the C locale.
std::string Reason(const std::string& name) {
    const std::map<std::string, int> kNames = {
        {"ENOENT", ENOENT}, {"EISDIR", EISDIR}, {"EACCES", EACCES},       {"EROFS", EROFS},
        {"EFBIG", EFBIG},   {"ENOSPC", ENOSPC}, {"EIO", EIO},             {"ENAMETOOLONG", ENAMETOOLONG},
        {"EPERM", EPERM},   {"ENOTDIR", ENOTDIR}, {"EEXIST", EEXIST},
    };
    if (name == "-") return "";
    const auto found = kNames.find(name);
    if (found == kNames.end()) throw std::runtime_error("no errno " + name);
    return std::strerror(found->second);
}

const char kUsageCaption[] = "ORV - TALVEN(IK) CODING ENGINE";

std::vector<std::string> Split(const std::string& text, const std::string& by) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(by, from)) != std::string::npos; from = at + by.size())
        parts.push_back(text.substr(from, at - from));
    parts.push_back(text.substr(from));
    return parts;
}

// Parted at blanks; a part in double quotes may hold blanks.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::optional<std::string> word;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            if (!word) word = "";
        } else if (c == ' ' && !quoted) {
            if (word) words.push_back(*word);
            word.reset();
        } else {
            word = word.value_or("") + c;
        }
    }
    if (quoted) throw std::runtime_error("a quote is not closed: " + text);
    if (word) words.push_back(*word);
    return words;
}

Case FindCase(const std::string& table, const std::string& name) {
    std::ifstream in(table);
    if (!in) throw std::runtime_error("can't read " + table);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> columns = Split(line, "\t");
        if (columns[0] != name) continue;
        if (columns.size() < 7 || columns.size() > 8) throw std::runtime_error(name + ": not 7 or 8 columns");
        columns.resize(8);
        if (columns[5] == "usage")
            return {columns[0], columns[1], columns[2], columns[3], std::stoi(columns[4]), Golden("usage.txt"),
                    columns[6], columns[7], kUsageCaption};
        const std::vector<std::string> said = Words(columns[5]);
        if (said.size() != 0 && said.size() != 1 && said.size() != 3)
            throw std::runtime_error(name + ": a message, or a message, a file and a reason");
        Case c{columns[0], columns[1], columns[2], columns[3], std::stoi(columns[4]),
               said.empty() ? "" : Message(said[0]), columns[6], columns[7]};
        if (said.size() == 3) {
            c.atFile = true;
            c.file = said[1];
            c.reason = Reason(said[2]);
        }
        return c;
    }
    throw std::runtime_error("no case " + name + " in " + table);
}


// ---- The folder a case runs in --------------------------------------------

// What a folder holds: each name below it (folders end in "/") and what it
// is: the bytes of a file, "-> TARGET" for a symbolic link, "(folder)",
// "(device)", "(pipe)".
using Listing = std::map<std::string, std::string>;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void List(const fs::path& top, const fs::path& dir, Listing& listing) {
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().lexically_relative(top).string();
        const auto status = entry.symlink_status();
        if (fs::is_symlink(status))
            listing[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (fs::is_directory(status)) {
            listing[name + "/"] = "(folder)";
            List(top, entry.path(), listing);
        } else if (fs::is_character_file(status) || fs::is_block_file(status))
            listing[name] = "(device)";
        else if (fs::is_fifo(status))
            listing[name] = "(pipe)";
        else
            listing[name] = ReadAll(entry.path());
    }
}

Listing List(const std::string& dir) {
    Listing listing;
    List(dir, dir, listing);
    return listing;
}

std::string Shown(const std::string& bytes) {
    if (bytes.size() > 60 || std::any_of(bytes.begin(), bytes.end(), [](char c) { return c < ' ' || c > '~'; }))
        return std::to_string(bytes.size()) + " bytes";
    return "\"" + bytes + "\"";
}

// The differences between two listings, one line each; empty when alike.
std::string Differences(const Listing& want, const Listing& got, const std::string& wantName,
                        const std::string& gotName) {
    std::string differences;
    for (const auto& [name, what] : want) {
        const auto found = got.find(name);
        if (found == got.end())
            differences += "  " + name + ": missing in " + gotName + "\n";
        else if (found->second != what) {
            const auto at = std::mismatch(what.begin(), what.end(), found->second.begin(), found->second.end());
            differences += "  " + name + ": " + Shown(found->second) + " in " + gotName + ", " + Shown(what) + " in " +
                           wantName + " (they part at byte " + std::to_string(at.first - what.begin()) + ")\n";
        }
    }
    for (const auto& [name, what] : got)
        if (!want.count(name)) differences += "  " + name + ": in " + gotName + " only\n";
    return differences;
}

// A case's folder: the files every case starts from and the case's own,
// with the mounts it needs undone when it goes.
class Folder {
public:
    // before: the case's items, their placeholders filled in.
    // program: the build's program, which "NAME=program" copies.
    Folder(const std::string& path, const std::vector<std::string>& before, const Bytes& random,
           const std::string& program)
        : path_(path), program_(program) {
        fs::create_directories(path + "/folder");
        Put("source", Bytes(random.begin(), random.begin() + 100'003));
        Put("keyfile", ToBytes("key file\n"));
        Put("empty", Bytes{});
        Put("oldtarget", Bytes(random.end() - 5000, random.end()));
        fs::create_hard_link(Path("source"), Path("hardlink"));
        fs::create_symlink("source", Path("symlink"));
        for (const std::string& item : before) Make(item);
    }
    ~Folder() {
        for (auto at = mounts_.rbegin(); at != mounts_.rend(); ++at) umount2(at->c_str(), MNT_DETACH);
        for (int pid : feeders_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    std::string Path(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Dir() const { return path_; }
    long long limit = -1;
    std::string codePage;  // empty for the default one
    std::string program;   // the copy to start, empty for the build's own
    std::string killTarget;  // the name of "kill=NAME:BYTES", empty for none
    long long killAfter = -1;
    std::vector<std::string> withoutLibraries;
    bool asNobody = false;

private:
    void Put(const std::string& name, const Bytes& bytes) {
        std::ofstream out(Path(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out.flush()) throw std::runtime_error("can't write " + Path(name));
    }

    void Make(const std::string& item) {
        const std::size_t equals = item.find('=');
        if (equals == std::string::npos) throw std::runtime_error("before: " + item);
        const std::string name = item.substr(0, equals), what = item.substr(equals + 1);
        const std::string kind = what.substr(0, what.find(':'));
        const std::string value = what.find(':') == std::string::npos ? "" : what.substr(what.find(':') + 1);
        const std::string path = Path(name);
        if (name == "limit") {
            limit = std::stoll(what);
        } else if (name == "codepage") {
            codePage = what;
        } else if (kind == "program") {
            fs::create_directories(fs::path(path).parent_path());
            fs::copy_file(program_, path);
            program = path;
        } else if (name == "kill") {
            killTarget = kind;
            killAfter = std::stoll(value);
        } else if (name == "user" && what == "nobody") {
            asNobody = true;
            // The way to the case's folder must be open to that user, whatever the umask.
            for (fs::path at = path_; at != fs::temp_directory_path() && at.has_relative_path(); at = at.parent_path())
                fs::permissions(at, fs::perms::others_exec | fs::perms::others_read, fs::perm_options::add);
        } else if (name == "without") {
            withoutLibraries.push_back(what);
        } else if (kind == "device") {
            unsigned major = 0, minor = 0;
            std::sscanf(value.c_str(), "%u,%u", &major, &minor);
            if (mknod(path.c_str(), S_IFCHR | 0666, makedev(major, minor)) != 0)
                throw Skip{"making a device node needs privileges"};
        } else if (kind == "copy") {
            fs::create_directories(fs::path(path).parent_path());
            fs::copy_file(Path(value), path);
        } else if (kind == "link") {
            fs::create_hard_link(Path(value), path);
        } else if (kind == "symlink") {
            fs::create_symlink(value, path);
        } else if (kind == "pipe") {
            const std::string bytes = ReadAll(Path(value));
            feeders_.push_back(FeedNamedPipe(path, Bytes(bytes.begin(), bytes.end())));
        } else if (kind == "random") {
            Put(name, RandomBytes(std::size_t(std::stoull(value)), 4));
        } else if (kind == "slow") {
            const std::string bytes = ReadAll(Path(value));
            feeders_.push_back(FeedNamedPipe(path, Bytes(bytes.begin(), bytes.end()), 64 << 10, 50, true));
        } else if (kind == "mode") {
            fs::permissions(path, fs::perms(std::stoi(value, nullptr, 8)), fs::perm_options::replace);
        } else if (kind == "tmpfs") {
            fs::create_directory(path);
            const std::string options = "size=" + value;
            if (mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) != 0) throw Skip{"a mount needs root"};
            mounts_.push_back(path);
        } else if (kind == "bindfs") {
            fs::create_directory(path);
            if (!Mounted({"bindfs", Path(value), path})) throw Skip{"a FUSE mount (bindfs) can't be made here"};
            mounts_.push_back(path);
        } else if (kind == "readonly") {
            fs::create_directory(path);
            if (mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0)
                throw Skip{"a read-only mount needs root"};
            mounts_.push_back(path);
            if (mount(nullptr, path.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                throw std::runtime_error("can't make " + path + " read-only");
        } else {
            throw std::runtime_error("before: " + item);
        }
    }

    // Runs a mount program (not under ORV_RUN_UNDER: it is no run of orv's).
    static bool Mounted(std::vector<std::string> words) {
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            execvp(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    std::string path_, program_;
    std::vector<std::string> mounts_;
    std::vector<int> feeders_;
};

// ---- The words of a case, as each build is given them ---------------------

struct Expander {
    std::string dir, golden;
    bool windows = false;
    std::string shortNameExe = "";

    std::string operator()(const std::string& text) const {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const std::size_t end = text[i] == '{' ? Closing(text, i) : std::string::npos;
            if (end != std::string::npos) {
                out += Placeholder(text.substr(i + 1, end - i - 1));
                i = end;
            } else {
                out += text[i];
            }
        }
        return out;
    }

    // The "}" that closes the "{" at open, past those nested in it.
    static std::size_t Closing(const std::string& text, std::size_t open) {
        int depth = 0;
        for (std::size_t i = open; i < text.size(); ++i) {
            if (text[i] == '{') ++depth;
            if (text[i] == '}' && --depth == 0) return i;
        }
        return std::string::npos;
    }

    std::string Placeholder(const std::string& name) const {
        if (name == "tab") return "\t";
        if (name == "quote") return "\"";
        if (name.size() == 3 && name[0] == 'x' && std::isxdigit(static_cast<unsigned char>(name[1])) &&
            std::isxdigit(static_cast<unsigned char>(name[2])))
            return std::string(1, char(std::stoi(name.substr(1), nullptr, 16)));
        if (name == "dir") return windows ? WinePath(dir) : dir;
        if (name == "usage" || name == "question" || name == "dialog-keys") {
            const std::string path = golden + "/" + name + ".txt";
            return windows ? WinePath(path) : path;
        }
        if (name.compare(0, 8, "message:") == 0) return Message(name.substr(8));
        const std::size_t star = name.rfind('*');
        if (star != std::string::npos && star > 0 && star + 1 < name.size() &&
            name.find_first_not_of("0123456789", star + 1) == std::string::npos) {
            const std::string once = (*this)(name.substr(0, star));
            std::string repeated;
            for (int n = std::stoi(name.substr(star + 1)); n > 0; --n) repeated += once;
            return repeated;
        }
        if (name.compare(0, 6, "short:") == 0) {
            if (!windows) throw std::runtime_error("{" + name + "} is for Windows only");
            const Outcome found = RunProgram("wine", {shortNameExe, name.substr(6)}, dir);
            std::string shortName = found.output;
            shortName.erase(std::remove_if(shortName.begin(), shortName.end(),
                                           [](char c) { return c == '\r' || c == '\n'; }),
                            shortName.end());
            if (found.status != 0 || shortName.empty() || shortName == name.substr(6))
                throw std::runtime_error("no short name for " + name.substr(6) + ": " + found.output);
            return shortName;
        }
        throw std::runtime_error("no placeholder {" + name + "}");
    }
};

// ---- The checks -------------------------------------------------------------

// How the folder must end: as it began, changed as the case's "after" says.
Listing Expected(const Listing& before, const std::string& after) {
    Listing expected = before;
    for (const std::string& item : Words(after)) {
        if (item.empty()) throw std::runtime_error("after: an empty item");
        if (item[0] == '-') {
            if (!expected.erase(item.substr(1))) throw std::runtime_error("after: no file " + item.substr(1));
            continue;
        }
        const std::size_t equals = item.find('=');
        if (equals == std::string::npos) throw std::runtime_error("after: " + item);
        const std::string name = item.substr(0, equals), what = item.substr(equals + 1);
        const std::size_t mark = what.find_first_of("#@");
        const std::string from = what.substr(0, mark);
        if (!before.count(from)) throw std::runtime_error("after: no file " + from);
        const std::string bytes = before.at(from);
        const Bytes data(bytes.begin(), bytes.end());
        Bytes result = data;
        if (mark != std::string::npos && what[mark] == '#') {
            result = Coded(data, ToBytes(what.substr(mark + 1)));
        } else if (mark != std::string::npos) {
            const std::string keyFile = what.substr(mark + 1);
            if (!before.count(keyFile)) throw std::runtime_error("after: no file " + keyFile);
            result = Coded(data, FileKey(ToBytes(before.at(keyFile))));
        }
        expected[name] = std::string(result.begin(), result.end());
    }
    return expected;
}

struct Run {
    int status = -1;
    std::string output;
    Listing files;
};

// Runs each of the case's runs in the folder; the outcome is the last one's.
// The display variables this runner was given: Wine's display, which the
// Linux build must not see (it would open its windows there).
const char* const kDisplayVariables[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
std::map<std::string, std::string> displays;

void HideDisplays() {
    for (const char* name : kDisplayVariables) {
        if (const char* value = std::getenv(name)) displays[name] = value;
        unsetenv(name);
    }
}

void ShowDisplays() {
    for (const auto& [name, value] : displays) setenv(name.c_str(), value.c_str(), 1);
}

// The run of a case with "kill": ended by SIGKILL once it holds a file open
// for writing of that many bytes.
Outcome Killed(const std::string& orv, const std::vector<std::string>& words, const Folder& folder,
               const Limits& limits) {
    RunningProgram program(orv, words, folder.Dir(), limits);
    if (!HoldsFileOf(program.Pid(), folder.killAfter))
        throw std::runtime_error("the run never held " + std::to_string(folder.killAfter) + " bytes: " +
                                 program.Finish(std::chrono::seconds(10)).output);
    program.Signal(SIGKILL);
    return program.Finish(std::chrono::seconds(10));
}

// Whether user may read and run each of files, as a child of that user asks.
bool ReachableAs(int user, const std::vector<std::string>& files) {
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(gid_t(user)) != 0 || setuid(uid_t(user)) != 0) _exit(1);
        for (const std::string& file : files)
            if (access(file.c_str(), R_OK | X_OK) != 0) _exit(1);
        _exit(0);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Run RunLinux(const std::string& orv, const Case& c, Folder& folder, const std::string& golden) {
    const Expander expand{folder.Dir(), golden};
    HideDisplays();
    Limits limits;
    limits.maxFileSize = folder.limit;
    // The fault library, failing nothing, reports any descriptor left open.
    limits.environment = {"LD_PRELOAD=" ORV_FAULT_SHIM, "ORV_FAULT_FILE=", "ORV_FAULT="};
    if (folder.asNobody && geteuid() == 0) {
        limits.user = 65534;
        if (!ReachableAs(limits.user, {orv, ORV_FAULT_SHIM}))
            throw Skip{"the program is out of reach of the user nobody (a folder on its way is closed to others)"};
    }
    Outcome outcome;
    const std::vector<std::string> runs = Split(c.linux, " ; ");
    for (std::size_t i = 0; i < runs.size(); ++i) {
        std::vector<std::string> words;
        for (const std::string& word : Words(runs[i])) words.push_back(expand(word));
        const std::string& program = folder.program.empty() ? orv : folder.program;
        outcome = i + 1 == runs.size() && folder.killAfter >= 0 ? Killed(program, words, folder, limits)
                                                                : RunProgram(program, words, folder.Dir(), limits);
    }
    return {outcome.signal ? 128 + outcome.signal : outcome.status, outcome.output, List(folder.Dir())};
}

// Wine takes its ANSI code page from the Unix locale (LC_ALL), and a locale
// glibc does not have would leave it without UTF-8 for the names on disk:
// the locale is made once for the run, in the run's Wine folder.
std::vector<std::string> LocaleOfCodePage(const std::string& codePage) {
    const std::map<std::string, std::string> kLocales = {{"932", "ja_JP"}};
    const auto found = kLocales.find(codePage);
    if (found == kLocales.end()) throw std::runtime_error("no locale for code page " + codePage);
    const std::string name = found->second + ".UTF-8";
    const std::string locales = std::string(std::getenv("ORV_WINE_SESSION")) + "/locales";
    if (!fs::exists(locales + "/" + name)) {
        // Cases side by side: each makes its own, the first one in place wins.
        const std::string own = locales + "/." + name + "." + std::to_string(getpid());
        fs::create_directories(own);
        const Outcome made = RunProgram("localedef", {"-i", found->second, "-f", "UTF-8", own + "/" + name}, locales);
        if (made.status != 0) throw std::runtime_error("localedef: " + made.output);
        std::error_code taken;
        fs::rename(own + "/" + name, locales + "/" + name, taken);
        fs::remove_all(own);
    }
    return {"LC_ALL=" + name, "LOCPATH=" + locales};
}

Run RunWindows(const std::vector<std::string>& windows, const Case& c, Folder& folder, const std::string& golden) {
    const Expander expand{folder.Dir(), golden, true, windows[2]};
    ShowDisplays();
    Limits limits;
    limits.maxFileSize = folder.limit;
    // Windows has no such signal: the limit stands in for a disk that takes
    // no more, where a write fails. Wine must see the failed write too, not
    // a signal that it takes for something else.
    if (folder.limit >= 0) limits.ignoredSignals = {SIGXFSZ};
    if (!folder.codePage.empty()) limits.environment = LocaleOfCodePage(folder.codePage);
    if (!folder.withoutLibraries.empty()) {
        const char* overrides = std::getenv("WINEDLLOVERRIDES");
        std::string disabled;
        for (const std::string& library : folder.withoutLibraries) disabled += library + "=d;";
        limits.environment.push_back("WINEDLLOVERRIDES=" + disabled + (overrides ? overrides : ""));
    }
    const std::string program = folder.program.empty() ? windows[0] : folder.program;
    const std::string lines = c.windows == "=" ? c.linux : c.windows;
    Outcome outcome;
    const std::vector<std::string> runs = Split(lines, " ; ");
    for (std::size_t i = 0; i < runs.size(); ++i) {
        std::vector<std::string> words = {windows[1], WinePath(program), expand(runs[i])};
        if (i + 1 == runs.size()) {
            if (!c.steps.empty())
                for (const std::string& step : Split(c.steps, " ; ")) words.push_back(expand(step));
            if (folder.killAfter >= 0)
                words.push_back("terminate=" + WinePath(folder.Path(folder.killTarget)) + "|" +
                                std::to_string(folder.killAfter));
            if (c.caption == kUsageCaption)
                words.push_back("box=" + c.caption + "|<" + WinePath(golden + "/usage.txt"));
            else if (!c.message.empty())
                words.push_back("box=" + c.caption + "|" + c.message);
        }
        outcome = RunProgram("wine", words, folder.Dir(), limits);
    }
    return {outcome.status, outcome.output, List(folder.Dir())};
}

bool Judge(const std::string& build, const Case& c, const Run& run, const Listing& expected, bool checkOutput,
           const std::string& fileAndReason = "") {
    bool right = true;
    if (run.status != c.status) {
        std::printf("%s: exit status %d, not %d\n", build.c_str(), run.status, c.status);
        right = false;
    }
    const std::string said = c.message.empty() ? "" : c.caption + ": " + c.message + fileAndReason + "\n";
    if (checkOutput ? run.output != said : run.status != c.status) {
        std::printf("%s said: %s", build.c_str(), run.output.empty() ? "nothing\n" : run.output.c_str());
        if (checkOutput) std::printf("  not: %s", said.empty() ? "nothing\n" : said.c_str());
        right = false;
    }
    const std::string differences = Differences(expected, run.files, "the case", build);
    if (!differences.empty()) {
        std::printf("%s's files are not the case's:\n%s", build.c_str(), differences.c_str());
        right = false;
    }
    return right;
}

int RunCase(const Case& c, const std::string& linuxOrv, const std::vector<std::string>& windows) {
    const Bytes random = RandomBytes(200'000, 3);
    const std::string golden = ORV_GOLDEN_DIR;
    Scratch scratch;
    const bool onLinux = c.linux != "-", onWindows = !windows.empty() && c.windows != "-";
    std::optional<Run> linuxRun, windowsRun;
    std::string fileAndReason;  // what the Linux line says after the message
    Listing expected;
    auto before = [&](const std::string& dir) {
        std::vector<std::string> items;
        for (const std::string& item : Words(c.before)) items.push_back(Expander{dir, golden}(item));
        return items;
    };
    if (onLinux) {
        Folder folder(scratch.Path("linux"), before(scratch.Path("linux")), random, linuxOrv);
        expected = Expected(List(folder.Dir()), Expander{folder.Dir(), golden}(c.after));
        linuxRun = RunLinux(linuxOrv, c, folder, golden);
        if (c.atFile)
            fileAndReason = ": " + Expander{folder.Dir(), golden}(c.file) + (c.reason.empty() ? "" : ": " + c.reason);
    }
    if (onWindows) {
        Folder folder(scratch.Path("windows"), before(scratch.Path("windows")), random, windows[0]);
        expected = Expected(List(folder.Dir()), Expander{folder.Dir(), golden}(c.after));
        windowsRun = RunWindows(windows, c, folder, golden);
    }
    bool right = true;
    if (linuxRun) right = Judge("Linux", c, *linuxRun, expected, true, fileAndReason) && right;
    // The driver has checked the box's text; what it says is why it failed.
    if (windowsRun) right = Judge("Windows", c, *windowsRun, expected, false) && right;
    if (linuxRun && windowsRun) {
        const std::string differences = Differences(linuxRun->files, windowsRun->files, "Linux", "Windows");
        if (!differences.empty()) {
            std::printf("the builds' files differ:\n%s", differences.c_str());
            right = false;
        }
    }
    std::printf("%s: %s\n", c.name.c_str(), right ? "as the case says" : "FAILED");
    return right ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 4 || args[2] != "--linux" || !(args.size() == 4 || (args.size() == 8 && args[4] == "--windows"))) {
        std::fprintf(stderr,
                     "usage: case_runner TABLE CASE --linux ORV [--windows ORV_EXE DRIVER_EXE SHORT_NAME_EXE]\n");
        return 2;
    }
    const std::vector<std::string> windows(args.begin() + std::min<std::ptrdiff_t>(5, std::ptrdiff_t(args.size())),
                                           args.end());
    if (!windows.empty() && !std::getenv("ORV_WINE_SESSION")) {
        // A Wine of the run's own, started for this case alone.
        std::vector<char*> again = {const_cast<char*>(ORV_WINE_SESSION_SCRIPT)};
        for (int i = 0; i < argc; ++i) again.push_back(argv[i]);
        again.push_back(nullptr);
        execv(again[0], again.data());
        std::perror(ORV_WINE_SESSION_SCRIPT);
        return 1;
    }
    if (access(args[3].c_str(), X_OK) != 0) {
        std::fprintf(stderr, "%s is missing: build the linux preset first (scripts/check does)\n", args[3].c_str());
        return 1;
    }
    try {
        // The runs start in the case's folder.
        return RunCase(FindCase(args[0], args[1]), fs::absolute(args[3]).string(), windows);
    } catch (const Skip& skip) {
        std::printf("skipped: %s\n", skip.why.c_str());
        return kSkip;
    } catch (const std::exception& e) {
        std::printf("case_runner: %s\n", e.what());
        return 1;
    }
}
