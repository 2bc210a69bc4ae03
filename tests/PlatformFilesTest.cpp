// The platform units behind files and libraries, with the same expectations on every platform: the
// atomic replace of Option.ini's saves, owner-only creation, and the library loader's refusals.
#include "core/DynamicLibraryUnit.h"
#include "core/OwnerOnlyFileUnit.h"
#include "core/TextCodecUnit.h"
#include "support/TempFolderSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <aclapi.h>
// clang-format on
#endif

using testsupport::ReadWholeFile;
using testsupport::TTempFolder;

namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so it is closed and its bytes are on disk at the end of this
// statement, before the caller goes on. Binary mode keeps "\r\n" exactly as given.
void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

/// Names in the folder that are not `keep`, each followed by a space: a temporary file left behind
/// shows here.
std::string Others(const TTempFolder& folder, const std::string& keep) {
    // folder.File("") is the folder's own path. An empty `keep` matches no name, so every entry is
    // listed. Names come in directory order, which only matters if more than one is left over.
    std::string names;
    for (const auto& entry : fs::directory_iterator(fs::path(folder.File(""))))
        if (entry.path().filename().string() != keep)
            names += entry.path().filename().string() + " ";
    return names;
}

} // namespace

// Each starting state gets a fresh folder. The call must either return true with exactly the new
// text in place, or return false with the path as it was. Either way no other name may be left
// beside Option.ini.
TEST(PlatformFiles, ReplaceAtomicallyPutsTheWholeTextInPlaceOrLeavesEverythingAsItWas) {
    // Prepare builds the path's state before the call. Replaced is the expected return. After is
    // the expected content, or "<missing>" when a folder still stands at the path.
    struct Case {
        const char* What;
        std::function<void(const std::string& path)> Prepare;
        bool Replaced;
        std::string After;
    } cases[] = {
        {"a missing file is created", [](const std::string&) {}, true, "new\r\ntext"},
        {"an existing file is replaced whole",
         [](const std::string& path) { Write(path, "old, longer text"); }, true, "new\r\ntext"},
        {"a folder in the file's place is refused",
         [](const std::string& path) {
             // A folder with a file inside stands where Option.ini should go. The case expects
             // false and the folder still standing.
             fs::create_directory(path);
             Write(path + "/inside", "kept");
         },
         false, "<missing>"},
    };
    for (const Case& c : cases) {
        TTempFolder folder;
        const std::string path = folder.File("Option.ini");
        c.Prepare(path);
        EXPECT_EQ(core::ReplaceAtomically(path, "new\r\ntext"), c.Replaced) << c.What;
        // A folder left at the path is compared as "<missing>" instead of being read. So after the
        // refusal the path must still be a directory, and after a success it must be a readable
        // file holding the new text.
        EXPECT_EQ(fs::is_directory(path) ? "<missing>" : ReadWholeFile(path), c.After) << c.What;
        // Only Option.ini is excluded. A temporary file left by the replace, on success or
        // failure, would show up here as a name and fail the case.
        EXPECT_EQ(Others(folder, "Option.ini"), "") << c.What;
    }
    TTempFolder folder;
    // The parent folder does not exist. The call must return false without creating that folder:
    // Others with an empty keep lists every entry, so a created "missing" folder would show.
    EXPECT_FALSE(core::ReplaceAtomically(folder.File("missing/Option.ini"), "x"));
    EXPECT_EQ(Others(folder, ""), "");
}

TEST(PlatformFiles, OwnerOnlyFilesAppendAndRefuseExclusiveCreationOfAnExistingFile) {
    TTempFolder folder;
    const std::string path = folder.File("20260101.LOG");
    for (const char* entry : {"first\r\n", "second\r\n"}) {
        // No O_CREAT is passed, yet the first pass meets a missing file and must succeed.
        // OpenOwnerOnly therefore creates the file itself. The second pass appends after
        // "first\r\n".
        const int fd = core::OpenOwnerOnly(path, O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(core::WriteAll(fd, entry));
        EXPECT_TRUE(core::CloseFile(fd));
    }
    EXPECT_EQ(ReadWholeFile(path), "first\r\nsecond\r\n");
    // errno is cleared so that EEXIST below can only have come from this call.
    errno = 0;
    // With O_EXCL on a file that already exists, the call returns -1 and errno is EEXIST, as open
    // does for O_CREAT|O_EXCL.
    EXPECT_EQ(core::OpenOwnerOnly(path, O_WRONLY | O_EXCL), -1);
    EXPECT_EQ(errno, EEXIST);
    // A missing parent folder gives -1; the folder is not created on the way.
    EXPECT_EQ(core::OpenOwnerOnly(folder.File("missing/x.LOG"), O_WRONLY | O_APPEND), -1);
}

#ifdef _WIN32
// Reads back the access list of a file just created through OpenOwnerOnly. The owner must appear
// exactly once and every other entry must be LocalSystem.
TEST(PlatformFiles, AnOwnerOnlyFileCreatedHereLetsInItsOwnerAndTheSystemOnly) {
    TTempFolder folder;
    const std::string path = folder.File("Client.mdb");
    const int fd = core::OpenOwnerOnly(path, O_RDWR | O_EXCL);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(core::CloseFile(fd));
    // The wide Windows API needs UTF-16, while the program holds paths in the ANSI code page.
    const std::u16string wide = core::AnsiToUtf16(path);
    PACL dacl = nullptr;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // On success owner and dacl point into `descriptor`, which is the one block freed with
    // LocalFree at the end.
    ASSERT_EQ(GetNamedSecurityInfoW(reinterpret_cast<const wchar_t*>(wide.c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                    &dacl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_NE(dacl, nullptr); // a null list would let everyone in
    int ownerEntries = 0;
    // Every entry must be an access-allowed entry. Owner entries are counted, and any other entry
    // must be the LocalSystem SID.
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &entry));
        ASSERT_EQ(static_cast<ACE_HEADER*>(entry)->AceType, ACCESS_ALLOWED_ACE_TYPE);
        // SidStart is the first field of the SID stored inside the entry, so its address is the
        // SID itself.
        PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart;
        // Windows keeps the list as it was given; Wine shows the file's mode as owner and SYSTEM.
        if (EqualSid(sid, owner))
            ++ownerEntries;
        else
            EXPECT_TRUE(IsWellKnownSid(sid, WinLocalSystemSid)) << "entry " << i;
    }
    // Exactly one entry for the owner: none would lock the owner out, and two would mean the list
    // was built twice.
    EXPECT_EQ(ownerEntries, 1);
    LocalFree(descriptor);
}
#endif

// Three paths, each of which Load must refuse with null and a non-empty message: one that does not
// exist, a text file with a library's name, and the folder itself (File("") gives the folder
// path).
TEST(PlatformFiles, TheLibraryLoaderRefusesWhatIsNoLibraryAndNamesAMissingSymbol) {
    TTempFolder folder;
    Write(folder.File("text.dll"), "not a library\n");
    for (const std::string& file : {folder.File("missing.dll"), folder.File("text.dll"), folder.File("")}) {
        std::string error;
        EXPECT_EQ(core::TDynamicLibrary::Load(file, error), nullptr) << file;
        EXPECT_FALSE(error.empty()) << file;
    }
}

TEST(PlatformFiles, TheLibraryLoaderTakesAPathWithChineseFolderNames) {
    TTempFolder folder;
    // The folder's name in UTF-8, the path as the program holds it (code page 936 on Windows).
    const std::string utf8Name = "\xE9\xA9\xB1\xE5\x8A\xA8\xE7\xA8\x8B\xE5\xBA\x8F"; // 驱动程序
    // The path as the program holds it: the UTF-8 folder name converted to the program's path
    // encoding by PathFromUtf8.
    const std::string directory = folder.File("") + core::PathFromUtf8(utf8Name);
    // The same folder built through std::filesystem from UTF-8, via u8string. It is created under
    // its real name whatever the ANSI code page, independently of the conversions under test.
    const fs::path wide = fs::path(core::PathToUtf8(folder.File(""))) /
                          fs::path(std::u8string(utf8Name.begin(), utf8Name.end()));
    fs::create_directory(wide);
    const fs::path target = wide / fs::path(TOLVANE_TEST_DRIVER_GOOD).filename();
    fs::copy_file(TOLVANE_TEST_DRIVER_GOOD, target);
    // The library path in the program's encoding. Load has to convert it to reach the copied file
    // inside the Chinese-named folder.
    const std::string file = directory + "/" + fs::path(TOLVANE_TEST_DRIVER_GOOD).filename().string();
    std::string error;
    auto library = core::TDynamicLibrary::Load(file, error);
    ASSERT_NE(library, nullptr) << error;
    // A loaded library asked for an unknown symbol gives null and an error text that contains the
    // symbol's name.
    EXPECT_EQ(library->Symbol("NoSuchFunction", error), nullptr);
    EXPECT_NE(error.find("NoSuchFunction"), std::string::npos) << error;
}
