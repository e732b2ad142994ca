// The built orv.exe itself, as Windows sees it: a 32-bit GUI program that
// needs only the system's DLLs and calls their ANSI services, with the icon
// and the version block as resources. (The password dialog's template is
// compared with the Linux layer's table in template_agree_test.cpp.)
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "res/contact.h"
#include "tests/wine_path.h"
#include "version.h"  // the version numbers, written by CMake

namespace {


const std::string kOrv = WinePath(ORV_EXE);
const std::string kIconPicture = WinePath(ORV_ICON_PICTURE);

std::vector<char> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- The file's headers and imports -------------------------------------

class Image {
public:
    explicit Image(const std::string& path) : bytes_(ReadAll(path)) {}
    bool Valid() const {
        if (bytes_.size() < sizeof(IMAGE_DOS_HEADER)) return false;
        const auto* dos = At<IMAGE_DOS_HEADER>(0);
        return dos->e_magic == IMAGE_DOS_SIGNATURE &&
               std::size_t(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS32) <= bytes_.size();
    }
    const IMAGE_NT_HEADERS32& Headers() const { return *At<IMAGE_NT_HEADERS32>(At<IMAGE_DOS_HEADER>(0)->e_lfanew); }

    // The names of the DLLs imported from, and of the functions from each.
    std::vector<std::pair<std::string, std::vector<std::string>>> Imports() const {
        std::vector<std::pair<std::string, std::vector<std::string>>> imports;
        const auto& directory = Headers().OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (auto* entry = Rva<IMAGE_IMPORT_DESCRIPTOR>(directory.VirtualAddress); entry && entry->Name; ++entry) {
            std::vector<std::string> functions;
            const DWORD names = entry->OriginalFirstThunk ? entry->OriginalFirstThunk : entry->FirstThunk;
            for (auto* thunk = Rva<IMAGE_THUNK_DATA32>(names); thunk && thunk->u1.AddressOfData; ++thunk)
                if (!(thunk->u1.Ordinal & IMAGE_ORDINAL_FLAG32))
                    functions.push_back(Rva<IMAGE_IMPORT_BY_NAME>(thunk->u1.AddressOfData)->Name);
            imports.emplace_back(Rva<char>(entry->Name), functions);
        }
        return imports;
    }

    // The delay-loaded imports, the same way, from their own directory:
    // descriptors of eight fields, the list ended by an all-zero one.
    std::vector<std::pair<std::string, std::vector<std::string>>> DelayImports() const {
        std::vector<std::pair<std::string, std::vector<std::string>>> imports;
        const auto& directory = Headers().OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT];
        const DWORD count = directory.Size / (8 * sizeof(DWORD));
        const auto* field = Rva<DWORD>(directory.VirtualAddress);
        for (DWORD entry = 0; field && entry < count && field[1] != 0; ++entry, field += 8) {
            if (field[0] != 1) continue;  // attributes: addresses relative to the image
            std::vector<std::string> functions;
            for (auto* thunk = Rva<IMAGE_THUNK_DATA32>(field[4]); thunk && thunk->u1.AddressOfData; ++thunk)
                if (!(thunk->u1.Ordinal & IMAGE_ORDINAL_FLAG32))
                    if (auto* named = Rva<IMAGE_IMPORT_BY_NAME>(thunk->u1.AddressOfData))
                        functions.push_back(named->Name);
            if (const char* dll = Rva<char>(field[1])) imports.emplace_back(dll, functions);
        }
        return imports;
    }

private:
    static std::string Lower(std::string s) {
        for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }
    template <class T>
    const T* At(std::size_t offset) const {
        return reinterpret_cast<const T*>(bytes_.data() + offset);
    }
    // A relative virtual address, found in the section that holds it.
    template <class T>
    const T* Rva(DWORD rva) const {
        const auto& headers = Headers();
        const auto* section = IMAGE_FIRST_SECTION(&headers);
        for (WORD i = 0; i < headers.FileHeader.NumberOfSections; ++i, ++section)
            if (rva >= section->VirtualAddress && rva < section->VirtualAddress + section->SizeOfRawData)
                return At<T>(rva - section->VirtualAddress + section->PointerToRawData);
        return nullptr;
    }
    std::vector<char> bytes_;
};

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

TEST(Executable, IsA32BitGuiProgram) {
    const Image image(kOrv);
    ASSERT_TRUE(image.Valid()) << kOrv;
    const auto& headers = image.Headers();
    EXPECT_EQ(headers.Signature, DWORD(IMAGE_NT_SIGNATURE));
    EXPECT_EQ(headers.FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_TRUE(headers.FileHeader.Characteristics & IMAGE_FILE_32BIT_MACHINE);
    EXPECT_TRUE(headers.FileHeader.Characteristics & IMAGE_FILE_EXECUTABLE_IMAGE);
    EXPECT_FALSE(headers.FileHeader.Characteristics & IMAGE_FILE_DLL);
    EXPECT_EQ(headers.OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);  // PE32, not PE32+
    EXPECT_EQ(headers.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

// Linked statically: the C and C++ runtimes are inside, so nothing but the
// system's own DLLs is needed to start it.
TEST(Executable, NeedsOnlySystemDlls) {
    const std::vector<std::string> system = {"kernel32.dll", "user32.dll", "comdlg32.dll", "comctl32.dll",
                                             "gdi32.dll", "msvcrt.dll"};
    const Image image(kOrv);
    auto imports = image.Imports();
    ASSERT_FALSE(imports.empty());
    for (const auto& delayed : image.DelayImports()) imports.push_back(delayed);
    for (const auto& [dll, functions] : imports)
        EXPECT_NE(std::find(system.begin(), system.end(), Lower(dll)), system.end()) << dll;
}

// The window libraries are loaded only when a window is first shown: they
// are among the delay-loaded imports, which the file's delay-import
// directory names for every tool that lists what a program uses, and
// nowhere among the others.
TEST(Executable, LoadsTheWindowLibrariesOnFirstUse) {
    const Image image(kOrv);
    std::vector<std::string> loaded, delayed;
    for (const auto& [dll, functions] : image.Imports()) loaded.push_back(Lower(dll));
    for (const auto& [dll, functions] : image.DelayImports()) delayed.push_back(Lower(dll));
    std::sort(delayed.begin(), delayed.end());
    EXPECT_EQ(delayed, (std::vector<std::string>{"comctl32.dll", "comdlg32.dll", "gdi32.dll", "user32.dll"}));
    std::sort(loaded.begin(), loaded.end());
    EXPECT_EQ(loaded, (std::vector<std::string>{"kernel32.dll", "msvcrt.dll"}));
}

TEST(Executable, CallsTheAnsiServices) {
    std::vector<std::string> all;
    const Image image(kOrv);
    for (const auto& [dll, functions] : image.Imports()) all.insert(all.end(), functions.begin(), functions.end());
    for (const auto& [dll, functions] : image.DelayImports()) all.insert(all.end(), functions.begin(), functions.end());
    const auto imported = [&all](const std::string& name) { return std::find(all.begin(), all.end(), name) != all.end(); };
    const char* used[] = {"MessageBoxA",        "DialogBoxParamA",     "SetDlgItemTextA",
                          "GetDlgItemTextA",    "IsDlgButtonChecked", "EndDialog",           "CreateFileA",
                          "DeleteFileA",        "GetFileInformationByHandle",                "CreateDialogParamA",
                          "SendDlgItemMessageA", "PeekMessageA",      "IsDialogMessageA",    "DispatchMessageA"};
    // Read beside the ANSI form only to check that what it hands over is
    // exactly what the user typed.
    const std::vector<std::string> checks = {"GetDlgItemTextW"};
    for (const char* name : used) {
        EXPECT_TRUE(imported(name)) << name;
        // The C runtime's start-up may call wide services of its own; the
        // program's own calls are never the wide forms but for the checks.
        std::string wide = name;
        if (wide.back() == 'A') {
            wide.back() = 'W';
            const bool check = std::find(checks.begin(), checks.end(), wide) != checks.end();
            EXPECT_EQ(imported(wide), check) << wide;
        }
    }
    // The words are cut from the wide command line, each converted
    // exactly: nothing is taken from the ANSI one, where a character the
    // code page lacks may have become a quote or a blank.
    EXPECT_TRUE(imported("GetCommandLineW"));
    EXPECT_FALSE(imported("GetCommandLineA"));
    // The chooser is the wide one, so that a name the code page can't hold
    // is seen as that rather than as its look-alike.
    EXPECT_TRUE(imported("GetOpenFileNameW"));
    EXPECT_FALSE(imported("GetOpenFileNameA"));
    EXPECT_TRUE(imported("WideCharToMultiByte"));
}

// ---- The resources ------------------------------------------------------

class Resources : public ::testing::Test {
protected:
    void SetUp() override {
        module = LoadLibraryExA(kOrv.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module, nullptr) << kOrv << ": error " << GetLastError();
    }
    void TearDown() override {
        if (module) FreeLibrary(module);
    }
    std::vector<char> Resource(LPCSTR type, int id) {
        HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), type);
        if (!found) return {};
        const char* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
        return std::vector<char>(data, data + SizeofResource(module, found));
    }
    HMODULE module = nullptr;
};

// orv's picture (res/orv-icon.xpm): its rows, and the colour of each of
// their characters as 0xRRGGBB ("." transparent, none).
struct Picture {
    std::vector<std::string> rows;
    std::map<char, unsigned long> colours;
};

Picture ReadPicture(const std::string& path) {
    Picture picture;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.size() < 3 || line[0] != '"') continue;
        const std::string text = line.substr(1, line.find('"', 1) - 1);
        if (text.size() == 32) {
            picture.rows.push_back(text);
        } else if (text.size() == 11 && text.compare(1, 4, " c #") == 0) {
            picture.colours[text[0]] = std::stoul(text.substr(5), nullptr, 16);
        }
    }
    return picture;
}

// Icon 1: one image, 32 x 32 in 16 colours, pixel for pixel the picture.
TEST_F(Resources, IconIsOurPicture) {
    const std::vector<char> group = Resource(RT_GROUP_ICON, 1);
    ASSERT_GE(group.size(), 6u + 14u) << "no icon 1";
    WORD header[3];
    std::memcpy(header, group.data(), sizeof header);
    EXPECT_EQ(header[1], 1);  // an icon, not a cursor
    ASSERT_EQ(header[2], 1);  // one image
    const BYTE* entry = reinterpret_cast<const BYTE*>(group.data() + 6);
    EXPECT_EQ(entry[0], 32);  // width
    EXPECT_EQ(entry[1], 32);  // height
    EXPECT_EQ(entry[2], 16);  // colours
    WORD planes, bits, imageId;
    std::memcpy(&planes, entry + 4, 2);
    std::memcpy(&bits, entry + 6, 2);
    std::memcpy(&imageId, entry + 12, 2);
    EXPECT_EQ(planes, 1);
    EXPECT_EQ(bits, 4);

    const std::vector<char> image = Resource(RT_ICON, imageId);
    ASSERT_EQ(image.size(), 40u + 16 * 4 + 32 * 16 + 32 * 4);
    BITMAPINFOHEADER info;
    std::memcpy(&info, image.data(), sizeof info);
    EXPECT_EQ(info.biWidth, 32);
    EXPECT_EQ(info.biHeight, 64);  // the colours and the mask
    EXPECT_EQ(info.biBitCount, 4);
    EXPECT_EQ(info.biCompression, DWORD(BI_RGB));

    const Picture picture = ReadPicture(kIconPicture);
    ASSERT_EQ(picture.rows.size(), 32u) << kIconPicture;
    const BYTE* palette = reinterpret_cast<const BYTE*>(image.data() + 40);  // blue, green, red, 0
    const BYTE* colours = palette + 16 * 4;
    const BYTE* mask = colours + 32 * 16;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const int row = 31 - y;  // bottom row first
            const int index = (colours[row * 16 + x / 2] >> (x % 2 ? 0 : 4)) & 15;
            const bool clear = (mask[row * 4 + x / 8] >> (7 - x % 8)) & 1;
            const char drawn = picture.rows[std::size_t(y)][std::size_t(x)];
            ASSERT_EQ(clear, drawn == '.') << x << "," << y;
            if (!clear) {
                ASSERT_EQ(picture.colours.count(drawn), 1u) << drawn;
                const BYTE* rgb = palette + index * 4;
                const unsigned long shown = static_cast<unsigned long>(rgb[2]) << 16 |
                                            static_cast<unsigned long>(rgb[1]) << 8 | rgb[0];
                ASSERT_EQ(shown, picture.colours.at(drawn)) << x << "," << y;
            }
        }
}

// Manifest 1, as the system's loader reads it: an activation context made
// from the resource, asked what it says. The user's own rights (no UAC
// virtualisation), the systems from Vista to 10, long paths.
TEST_F(Resources, ManifestAsTheSystemReadsIt) {
    const std::vector<char> text = Resource(MAKEINTRESOURCEA(24), 1);
    ASSERT_FALSE(text.empty()) << "no manifest 1";
    EXPECT_NE(std::string(text.begin(), text.end()).find("<longPathAware"), std::string::npos);

    ACTCTXA request{};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = kOrv.c_str();
    request.lpResourceName = MAKEINTRESOURCEA(1);
    HANDLE context = CreateActCtxA(&request);
    ASSERT_NE(context, INVALID_HANDLE_VALUE) << "the manifest does not parse: error " << GetLastError();

    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level{};
    ASSERT_TRUE(QueryActCtxW(0, context, nullptr, RunlevelInformationInActivationContext, &level, sizeof level,
                             nullptr));
    EXPECT_EQ(level.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
    EXPECT_FALSE(level.UiAccess);

    // The supported systems, in the order Vista, 7, 8, 8.1, 10.
    const char* const kSystems[] = {"e2011457-1546-43c5-a5fe-008deee3d3f0", "35138b9a-5d96-4fbd-8e2d-a2440225f93a",
                                    "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38", "1f676c76-80e1-4239-95bb-83d0f6d0da78",
                                    "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"};
    std::vector<char> compatibility(1024);
    ASSERT_TRUE(QueryActCtxW(0, context, nullptr, CompatibilityInformationInActivationContext, compatibility.data(),
                             compatibility.size(), nullptr));
    // Each element is the system's id and its kind, and some systems add a
    // version after them: the ids are looked for as they are stored, in order.
    DWORD count = 0;
    std::memcpy(&count, compatibility.data(), sizeof count);
    EXPECT_EQ(count, std::size(kSystems));
    auto from = compatibility.begin() + sizeof(DWORD);
    for (const char* system : kSystems) {
        GUID id{};
        unsigned long data1;
        unsigned int data2, data3, data4[8];
        ASSERT_EQ(std::sscanf(system, "%8lx-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &data1, &data2, &data3, &data4[0],
                              &data4[1], &data4[2], &data4[3], &data4[4], &data4[5], &data4[6], &data4[7]),
                  11);
        id.Data1 = data1;
        id.Data2 = WORD(data2);
        id.Data3 = WORD(data3);
        for (int i = 0; i < 8; ++i) id.Data4[i] = BYTE(data4[i]);
        const char* bytes = reinterpret_cast<const char*>(&id);
        const auto found = std::search(from, compatibility.end(), bytes, bytes + sizeof id);
        EXPECT_NE(found, compatibility.end()) << system << " missing or out of order";
        if (found != compatibility.end()) from = found + sizeof id;
    }

    WCHAR value[16] = L"";
    SIZE_T written = 0;
    EXPECT_TRUE(QueryActCtxSettingsW(0, context, L"http://schemas.microsoft.com/SMI/2016/WindowsSettings",
                                     L"longPathAware", value, 16, &written))
        << "error " << GetLastError();
    EXPECT_EQ(std::wstring(value), L"true");
    ReleaseActCtx(context);
}

std::string VersionText(const std::vector<char>& block, const std::string& name) {
    void* value = nullptr;
    UINT length = 0;
    const std::string path = "\\StringFileInfo\\040904E4\\" + name;
    if (!VerQueryValueA(block.data(), path.c_str(), &value, &length) || !value) return "(none)";
    return static_cast<const char*>(value);
}

TEST(Version, NumbersAndTexts) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(kOrv.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version block";
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoA(kOrv.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // The project's version, as major.minor.patch.0.
    const DWORD high = DWORD(ORV_VERSION_MAJOR) << 16 | ORV_VERSION_MINOR;
    const DWORD low = DWORD(ORV_VERSION_PATCH) << 16;
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);
    EXPECT_EQ(fixed->dwProductVersionMS, high);
    EXPECT_EQ(fixed->dwProductVersionLS, low);
    EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));
    EXPECT_EQ(fixed->dwFileOS, DWORD(VOS__WINDOWS32));

    EXPECT_EQ(VersionText(block, "FileDescription"), "File en/de-coding program.");
    EXPECT_EQ(VersionText(block, "FileVersion"), "Version 1.00");
    EXPECT_EQ(VersionText(block, "ProductVersion"), "1.00");
    EXPECT_EQ(VersionText(block, "ProductName"), "Talvenik Coding Engine");
    EXPECT_EQ(VersionText(block, "e-mail:"), ORV_CONTACT_EMAIL);
    EXPECT_EQ(VersionText(block, "www:"), ORV_CONTACT_WWW);
    for (const char* name : {"CompanyName", "LegalCopyright", "LegalTrademarks"}) {
        const std::string text = VersionText(block, name);
        EXPECT_NE(text, "(none)") << name;
        EXPECT_NE(text, "") << name;
    }
}

}  // namespace
