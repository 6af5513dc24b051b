// The interpreter and the editor in use while the setup program updates or
// removes them: a running program's file is moved aside and keeps running,
// the next install clears what was moved aside, and an uninstall that cannot
// delete a running program says so. The running programs are test programs
// that go on until told to stop (running_console.c, running_window.c). With
// the engine in process as well: the editor's shortcut and the shell's notices.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"
#include "kelvo.h"

// The shared state that the entry unit defines in the setup program.
wchar_t APP_DIR[260];
const wchar_t CUR_VER[] = L"2.15";
ver_entry ver_urls[16];
int ver_count;

using namespace harness;

namespace {

// Every setup run through setup() gets LOCALAPPDATA set to this directory, so the install lands in
// C:\inuse\Kelvo rather than in the user's own profile; reset() recreates it before each case.
const std::wstring LOCAL = L"C:\\inuse";  // LOCALAPPDATA of every setup run here
const std::wstring DIR = LOCAL + L"\\Kelvo";
const std::wstring EXE = DIR + L"\\kelvo.exe", IDE = DIR + L"\\KelvoIDE.exe";
// The names a file in use is expected to be moved aside to: the target's full name plus ".old",
// e.g. C:\inuse\Kelvo\kelvo.exe.old.
const std::wstring EXE_OLD = EXE + L".old", IDE_OLD = IDE + L".old";
// URL path the loopback server answers in the download test; server.hits() on it counts how many
// downloads do_install made.
const std::string LATEST = "/kelvo-lang/kelvo/releases/latest/download/kelvo.exe";

// The user's own files, which nothing here may touch, whatever their names.
const std::vector<std::wstring> USER_FILES = {L"notes.txt", L"notes.old", L"kelvo.exe.bak"};

// Compared exactly, character for character, with statusTxt, so any change to the window's wording
// has to be made here as well.
const wchar_t DONE_TEXT[] = L"✓  Видалення завершено.\n\nКелво прибрано повністю: файли, PATH, асоціація.";
const wchar_t NOT_DONE_TEXT[] =
    L"✗  Видалення не завершено.\nЗакрийте kelvo та KelvoIDE і повторіть видалення.";

// Returns "(missing)" for a file that cannot be read, so a comparison with expected bytes fails
// with a readable message, and absence can be checked by comparing with that marker.
std::string file(const std::wstring& path) {
    std::string data;
    return read_file(path, &data) ? data : "(missing)";
}

// Takes its argument by value and sorts the copy, so an expected list built in any order compares
// equal to names_in(), which returns its names sorted.
std::vector<std::wstring> sorted(std::vector<std::wstring> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// Joins the names with a space after each one; used only in failure messages, to show what the
// directory really held.
std::string listing(const std::vector<std::wstring>& names) {
    std::string s;
    for (const auto& n : names) s += utf8(n) + " ";
    return s;
}

// The bytes the setup program writes itself, read from the build directory beside the test; an
// installed file equal to these is the new one.
std::string embedded_exe() { return payload(L"embedded\\kelvo.exe"); }
std::string embedded_ide() { return payload(L"embedded\\KelvoIDE.exe"); }

enum kind { INTERPRETER, EDITOR };
// The same test executable serves two purposes: it is copied into the install directory to run,
// and its bytes are what a moved-aside or kept file must equal.
const wchar_t* program_file(kind k) {
    return k == INTERPRETER ? L"running_console.exe" : L"running_window.exe";
}
std::string running_bytes(kind k) { return payload(program_file(k)); }

// A test program running from a file of the install directory: the console
// one stands in for a script in the interpreter, the window one for the open
// editor. It ends only when told to (exit code 42 or 43); a killed one ends
// with another code.
class running {
public:
    // Event names carry this process's id and a per-object counter, so two objects in one test
    // (first and second in the third-generation test) never share events. The name is the child's
    // whole argument; both events are manual-reset and start unsignalled.
    running(kind k, const std::wstring& path) : kind_(k) {
        static int serial = 0;
        std::wstring name = L"kelvo-inuse-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(++serial);
        ready_ = CreateEventW(nullptr, TRUE, FALSE, (name + L"-ready").c_str());
        stop_ = CreateEventW(nullptr, TRUE, FALSE, (name + L"-stop").c_str());
        // FALSE lets the copy overwrite a file already at path; if the copy fails, the program is
        // never started and ok_ stays false.
        if (!CopyFileW(beside_me(program_file(k)).c_str(), path.c_str(), FALSE)) return;
        p_ = start(path, name);
        // Counts as started only when the child both started and signalled ready within 30 s, so a
        // later check never races the child's own start-up.
        ok_ = p_.started() && WaitForSingleObject(ready_, 30000) == WAIT_OBJECT_0;
    }
    // Signals stop and gives the child 10 s to end by itself; when p_ goes, the process class
    // terminates one still running, so a failed case leaves no program holding install files.
    ~running() {
        if (stop_) SetEvent(stop_);
        p_.wait(10000);
        if (ready_) CloseHandle(ready_);
        if (stop_) CloseHandle(stop_);
    }
    running(const running&) = delete;
    running& operator=(const running&) = delete;

    bool started() const { return ok_; }
    // Still running, and the editor's window still answers.
    bool unharmed() {
        // wait(0) returns 0xFFFFFFFF only while the process still runs; any other value is an exit
        // code, meaning it has ended.
        if (!ok_ || p_.wait(0) != 0xFFFFFFFF) return false;
        if (kind_ == INTERPRETER) return true;
        HWND w = find_window(p_.id(), L"KelvoRunningEditor");
        DWORD_PTR answer = 0;
        return w && SendMessageTimeoutW(w, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer);
    }
    // Tells it to end; true when it ended by itself with its own code.
    bool stop() {
        SetEvent(stop_);
        // 42 is the console program's own exit code and 43 the window program's; a killed process,
        // or one still running after 30 s (0xFFFFFFFF), gives false.
        return p_.wait(30000) == (kind_ == INTERPRETER ? 42u : 43u);
    }

private:
    kind kind_;
    process p_;
    HANDLE ready_ = nullptr, stop_ = nullptr;
    bool ok_ = false;
};

// Runs the real setup program with only LOCALAPPDATA changed, so DIR is its install directory; the
// code is 0xFFFFFFFF when the process could not start.
DWORD setup(const wchar_t* arg) {
    return run(setup_exe(), arg, {{L"LOCALAPPDATA", LOCAL.c_str()}}).code;
}

// True when either class key is left, so a test expecting the file type to be gone needs both keys
// removed.
bool registered() {
    return key_exists(HKEY_CURRENT_USER, L"Software\\Classes\\.kelvo") ||
           key_exists(HKEY_CURRENT_USER, L"Software\\Classes\\KelvoScript");
}
const wchar_t ENTRY[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kelvo";
bool listed() { return key_exists(HKEY_CURRENT_USER, ENTRY); }
// Substring search for DIR in the user's Path; an absent value gives an empty text and so false.
bool on_path() {
    return reg_get(HKEY_CURRENT_USER, L"Environment", L"Path").text().find(DIR) != std::wstring::npos;
}

void clean_registry() {
    // Removes the whole user Path value, not just an entry in it, so every case starts with no
    // user Path at all.
    reg_delete_value(HKEY_CURRENT_USER, L"Environment", L"Path");
    reg_delete_tree(HKEY_CURRENT_USER, L"Software\\Classes\\.kelvo");
    reg_delete_tree(HKEY_CURRENT_USER, L"Software\\Classes\\KelvoScript");
    reg_delete_tree(HKEY_CURRENT_USER, ENTRY);
}

// Empties and removes a directory of this test (the programs must have ended).
void remove_dir(const std::wstring& dir) {
    for (const auto& n : names_in(dir)) {
        std::wstring p = dir + L"\\" + n;
        // DeleteFileW refuses a read-only file, so the attribute is cleared first; a moved-aside
        // copy left read-only would otherwise stay.
        SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
        // A name that is not a deletable file is tried as a directory; this removes only an empty
        // subdirectory and does not descend into it.
        if (!DeleteFileW(p.c_str())) RemoveDirectoryW(p.c_str());
    }
    RemoveDirectoryW(dir.c_str());
}

class InUse : public ::testing::Test {
protected:
    // Resetting both before and after a test means a failed test leaves no install, Path or file
    // type behind for the next.
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        clean_registry();
        remove_dir(DIR);
        // Only DIR is removed, so creating LOCAL fails harmlessly when it exists; the setup
        // program needs its LOCALAPPDATA to be there.
        CreateDirectoryW(LOCAL.c_str(), nullptr);
    }
    static void put_user_files() {
        // Each file holds "mine: " plus its own name, so expect_user_files checks contents as well
        // as presence. An ASSERT failing here returns only from this helper, not from the test.
        for (const auto& n : USER_FILES) ASSERT_TRUE(write_file(DIR + L"\\" + n, "mine: " + utf8(n)));
    }
    static void expect_user_files(const std::string& where) {
        for (const auto& n : USER_FILES)
            EXPECT_EQ(file(DIR + L"\\" + n), "mine: " + utf8(n)) << where;
    }
};

}  // namespace

TEST_F(InUse, UpdateMovesRunningProgramsAsideAndTheNextInstallClearsThem) {
    struct {
        const char* name;
        bool interpreter, editor;
    } cases[] = {
        {"interpreter running", true, false},
        {"editor running", false, true},
        {"both running", true, true},
    };
    for (const auto& c : cases) {
        // The cases share DIR and the registry, so each one starts from a clean state.
        reset();
        ASSERT_EQ(setup(L"--install"), 0u) << c.name;
        put_user_files();
        std::unique_ptr<running> interp, editor;
        if (c.interpreter) interp.reset(new running(INTERPRETER, EXE));
        if (c.editor) editor.reset(new running(EDITOR, IDE));
        // Checks only the programs this case created; a null pointer passes.
        ASSERT_TRUE(!interp || interp->started()) << c.name;
        ASSERT_TRUE(!editor || editor->started()) << c.name;

        // The update over running programs has to succeed (exit code 0), not merely leave them
        // alone.
        EXPECT_EQ(setup(L"--install"), 0u) << c.name;
        EXPECT_TRUE(file(EXE) == embedded_exe()) << c.name << ": kelvo.exe is not the new one";
        EXPECT_TRUE(file(IDE) == embedded_ide()) << c.name << ": KelvoIDE.exe is not the new one";
        if (c.interpreter) EXPECT_TRUE(file(EXE_OLD) == running_bytes(INTERPRETER)) << c.name;
        if (c.editor) EXPECT_TRUE(file(IDE_OLD) == running_bytes(EDITOR)) << c.name;
        std::vector<std::wstring> want = USER_FILES;
        want.push_back(L"kelvo.exe");
        want.push_back(L"KelvoIDE.exe");
        want.push_back(L"kelvo-setup.exe");
        if (c.interpreter) want.push_back(L"kelvo.exe.old");
        if (c.editor) want.push_back(L"KelvoIDE.exe.old");
        // Expected: the user's files untouched, the three product files, and a .old name only for
        // a program that was running.
        EXPECT_EQ(names_in(DIR), sorted(want)) << c.name << ": " << listing(names_in(DIR));
        EXPECT_TRUE(registered()) << c.name;
        EXPECT_TRUE(on_path()) << c.name;
        if (interp) EXPECT_TRUE(interp->unharmed()) << c.name;
        if (editor) EXPECT_TRUE(editor->unharmed()) << c.name;

        // The programs end; the next install takes what was moved aside.
        if (interp) EXPECT_TRUE(interp->stop()) << c.name;
        if (editor) EXPECT_TRUE(editor->stop()) << c.name;
        EXPECT_EQ(setup(L"--install"), 0u) << c.name;
        // The user's notes.old and kelvo.exe.bak survive: only the exact names kelvo.exe.old and
        // KelvoIDE.exe.old are cleared.
        EXPECT_EQ(names_in(DIR), sorted({L"notes.txt", L"notes.old", L"kelvo.exe.bak", L"kelvo.exe",
                                         L"KelvoIDE.exe", L"kelvo-setup.exe"}))
            << c.name << ": " << listing(names_in(DIR));
        EXPECT_TRUE(file(EXE) == embedded_exe()) << c.name;
        EXPECT_TRUE(file(IDE) == embedded_ide()) << c.name;
        expect_user_files(c.name);
    }
}

// An uninstall that meets a running program exits 1 and still removes the file type and Path
// entry, but keeps the Uninstall entry and kelvo-setup.exe so it can be run again; after the
// programs stop, a second uninstall finishes with 0.
TEST_F(InUse, UninstallWhileRunningReportsItAndFinishesLater) {
    struct {
        const char* name;
        bool interpreter, editor;
        bool moved_aside;  // the programs were moved aside by an update and run from there
        bool user_files;
    } cases[] = {
        {"interpreter running", true, false, false, false},
        {"editor running", false, true, false, true},
        {"both running", true, true, false, false},
        {"moved-aside interpreter running", true, false, true, true},
        {"moved-aside editor running", false, true, true, false},
    };
    for (const auto& c : cases) {
        reset();
        ASSERT_EQ(setup(L"--install"), 0u) << c.name;
        if (c.user_files) put_user_files();
        std::unique_ptr<running> interp, editor;
        if (c.interpreter) interp.reset(new running(INTERPRETER, EXE));
        if (c.editor) editor.reset(new running(EDITOR, IDE));
        ASSERT_TRUE(!interp || interp->started()) << c.name;
        ASSERT_TRUE(!editor || editor->started()) << c.name;
        // Collects exactly what the first uninstall cannot remove.
        std::vector<std::wstring> left = {L"kelvo-setup.exe"};  // the uninstaller stays listed
        if (c.user_files) left.insert(left.end(), USER_FILES.begin(), USER_FILES.end());
        // A second install while the programs run moves them to .old; the new kelvo.exe and
        // KelvoIDE.exe are then idle and deleted, so only the .old names stay.
        if (c.moved_aside) {
            ASSERT_EQ(setup(L"--install"), 0u) << c.name;
            if (c.interpreter) left.push_back(L"kelvo.exe.old");
            if (c.editor) left.push_back(L"KelvoIDE.exe.old");
        } else {
            if (c.interpreter) left.push_back(L"kelvo.exe");
            if (c.editor) left.push_back(L"KelvoIDE.exe");
        }

        // Exit code 1 is how the command line reports an unfinished uninstall.
        EXPECT_EQ(setup(L"--uninstall"), 1u) << c.name;
        EXPECT_EQ(names_in(DIR), sorted(left)) << c.name << ": " << listing(names_in(DIR));
        EXPECT_FALSE(registered()) << c.name << ": the file type stayed";
        EXPECT_FALSE(on_path()) << c.name << ": the Path entry stayed";
        EXPECT_TRUE(listed()) << c.name;
        if (interp) EXPECT_TRUE(interp->unharmed()) << c.name;
        if (editor) EXPECT_TRUE(editor->unharmed()) << c.name;

        if (interp) EXPECT_TRUE(interp->stop()) << c.name;
        if (editor) EXPECT_TRUE(editor->stop()) << c.name;
        EXPECT_EQ(setup(L"--uninstall"), 0u) << c.name;
        // With user files, DIR stays and holds only them; without, DIR goes, and a third uninstall
        // with nothing installed still exits 0.
        if (c.user_files) {
            EXPECT_EQ(names_in(DIR), sorted(USER_FILES)) << c.name << ": " << listing(names_in(DIR));
            expect_user_files(c.name);
        } else {
            EXPECT_FALSE(exists(DIR)) << c.name << ": " << listing(names_in(DIR));
            EXPECT_EQ(setup(L"--uninstall"), 0u) << c.name << ": nothing installed";
        }
        EXPECT_FALSE(registered()) << c.name;
        EXPECT_FALSE(on_path()) << c.name;
        EXPECT_FALSE(listed()) << c.name;
    }
}

// The interpreter is required: when it cannot be placed the install exits 1 and writes nothing
// more. A failure on the editor is tolerated: the install goes on and exits 0, leaving the running
// editor files as they were.
TEST_F(InUse, ThirdGenerationFailsThePlacementAsBefore) {
    // The program moved aside by one update still runs, and so does the one
    // installed by it: there is no name left to move the second aside to.
    struct {
        const char* name;
        kind k;
        std::wstring path;
        DWORD code;
    } cases[] = {
        {"interpreter", INTERPRETER, EXE, 1},
        {"editor", EDITOR, IDE, 0},  // the editor never fails the install
    };
    for (const auto& c : cases) {
        reset();
        // reset() removed DIR, so creating it must succeed here.
        ASSERT_TRUE(CreateDirectoryW(DIR.c_str(), nullptr));
        // Both are copies of the same test program, so both files hold running_bytes(c.k); the
        // .old one starts first.
        running first(c.k, c.path + L".old"), second(c.k, c.path);
        ASSERT_TRUE(first.started() && second.started()) << c.name;

        EXPECT_EQ(setup(L"--install"), c.code) << c.name;
        EXPECT_TRUE(file(c.path) == running_bytes(c.k)) << c.name << ": the running program was replaced";
        EXPECT_TRUE(file(c.path + L".old") == running_bytes(c.k)) << c.name;
        std::vector<std::wstring> want;
        if (c.k == INTERPRETER) {
            want = {L"kelvo.exe", L"kelvo.exe.old"};  // and nothing else written
            EXPECT_FALSE(registered()) << c.name;
            EXPECT_FALSE(on_path()) << c.name;
        } else {
            want = {L"kelvo.exe", L"KelvoIDE.exe", L"KelvoIDE.exe.old", L"kelvo-setup.exe"};
            EXPECT_TRUE(file(EXE) == embedded_exe()) << c.name;
            EXPECT_TRUE(registered()) << c.name;
        }
        EXPECT_EQ(names_in(DIR), sorted(want)) << c.name << ": " << listing(names_in(DIR));
        EXPECT_TRUE(first.unharmed()) << c.name;
        EXPECT_TRUE(second.unharmed()) << c.name;

        EXPECT_TRUE(first.stop()) << c.name;
        EXPECT_TRUE(second.stop()) << c.name;
        // With both stopped, a plain install clears the .old and places the product file over the
        // former target.
        EXPECT_EQ(setup(L"--install"), 0u) << c.name;
        EXPECT_EQ(names_in(DIR), sorted({L"kelvo.exe", L"KelvoIDE.exe", L"kelvo-setup.exe"})) << c.name;
        EXPECT_TRUE(file(c.path) == (c.k == INTERPRETER ? embedded_exe() : embedded_ide())) << c.name;
        EXPECT_EQ(setup(L"--uninstall"), 0u) << c.name;
        EXPECT_FALSE(exists(DIR)) << c.name;
    }
}

TEST_F(InUse, ReadOnlyCopiesMovedAsideAreClearedToo) {
    // Windows refuses to replace a read-only kelvo.exe as it refuses a running
    // one, so a read-only copy can be moved aside (Wine replaces it instead).
    for (const wchar_t* arg : {L"--install", L"--uninstall"}) {
        // Not asserted: on the second pass DIR still holds the install's files.
        CreateDirectoryW(DIR.c_str(), nullptr);
        for (const std::wstring& old : {EXE_OLD, IDE_OLD}) {
            ASSERT_TRUE(write_file(old, "MZ read-only copy moved aside"));
            // A read-only .old is not removed by a plain DeleteFileW, so the setup program has to
            // clear the attribute itself.
            ASSERT_TRUE(SetFileAttributesW(old.c_str(), FILE_ATTRIBUTE_READONLY));
        }
        EXPECT_EQ(setup(arg), 0u) << utf8(arg);
        EXPECT_FALSE(exists(EXE_OLD)) << utf8(arg);
        EXPECT_FALSE(exists(IDE_OLD)) << utf8(arg);
    }
    EXPECT_FALSE(exists(DIR));
}

// The one step both the built-in write and the download end with, on every
// kind of target it can meet.
TEST_F(InUse, PlaceFileMovesOnlyAProgramInUseAside) {
    // The far-staging case needs a second volume; T: is that volume, and without it the case would
    // test nothing.
    ASSERT_TRUE(exists(L"T:\\")) << "drive T: (a small tmpfs) is not mapped";
    enum target_kind { ABSENT, PLAIN, RUNS, FOLDER, HELD };  // HELD: open without delete sharing
    enum aside_kind { NONE, STALE, ALSO_RUNS };
    // 3 + 244 = 247 characters; the target adds "\kelvo.exe" (10) for 257, within MAX_PATH, while
    // ".old" brings the aside name to 261, so only the move aside cannot be made.
    const std::wstring deep = L"C:\\" + std::wstring(244, L'd');  // "<target>.old" would pass 259
    struct {
        const char* name;
        std::wstring dir;
        target_kind target;
        aside_kind aside;
        bool far_staging;  // staging on another volume: it cannot be moved
        // What place_file is expected to return: 1 when the fresh file ended at the target, 0 when
        // it did not.
        int result;
    } cases[] = {
        {"no target", L"C:\\place", ABSENT, NONE, false, 1},
        {"target not in use", L"C:\\place", PLAIN, NONE, false, 1},
        {"target not in use, earlier .old kept", L"C:\\place", PLAIN, STALE, false, 1},
        {"target running", L"C:\\place", RUNS, NONE, false, 1},
        {"target running, stale .old", L"C:\\place", RUNS, STALE, false, 1},
        {"target and .old running", L"C:\\place", RUNS, ALSO_RUNS, false, 0},
        {"target is a folder", L"C:\\place", FOLDER, NONE, false, 0},
        {"target held open", L"C:\\place", HELD, NONE, false, 0},
        {"target running, staging far", L"C:\\place", RUNS, NONE, true, 0},
        {"target running, no room for .old", deep, RUNS, NONE, false, 0},
    };
    const std::string fresh = "MZ fresh program", before = "MZ program that was there",
                      stale = "MZ stale copy moved aside earlier";
    for (const auto& c : cases) {
        remove_dir(c.dir);
        ASSERT_TRUE(CreateDirectoryW(c.dir.c_str(), nullptr)) << c.name;
        const std::wstring target = c.dir + L"\\kelvo.exe", aside = target + L".old";
        const std::wstring staging = c.far_staging ? L"T:\\staging.exe" : c.dir + L"\\staging.exe";
        // Guards the deep case: the target itself must fit, so the only thing out of reach is the
        // .old name.
        ASSERT_LT(target.size(), 260u) << c.name;
        ASSERT_TRUE(write_file(staging, fresh)) << c.name;

        std::unique_ptr<running> in_use, aside_in_use;
        // target_was defaults to the idle file's bytes and becomes the running program's bytes for
        // RUNS; an empty aside_was means no .old file is expected.
        std::string target_was = before, aside_was;
        HANDLE held = INVALID_HANDLE_VALUE;
        if (c.target == PLAIN || c.target == HELD) ASSERT_TRUE(write_file(target, before)) << c.name;
        if (c.target == FOLDER) ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr)) << c.name;
        // Shared for reading only, without write or delete sharing, so neither a replace nor a
        // rename of the target can succeed while this handle is open; it is closed just after
        // place_file.
        if (c.target == HELD)
            held = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (c.target == RUNS) {
            in_use.reset(new running(INTERPRETER, target));
            ASSERT_TRUE(in_use->started()) << c.name;
            target_was = running_bytes(INTERPRETER);
        }
        if (c.aside == STALE) {
            ASSERT_TRUE(write_file(aside, stale)) << c.name;
            aside_was = stale;
        }
        if (c.aside == ALSO_RUNS) {
            aside_in_use.reset(new running(INTERPRETER, aside));
            ASSERT_TRUE(aside_in_use->started()) << c.name;
            aside_was = running_bytes(INTERPRETER);
        }

        // Called directly, in this process, on the step the built-in write and the download share.
        EXPECT_EQ(place_file(staging.c_str(), target.c_str()), c.result) << c.name;
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        // On success the staging file is gone, the target holds the fresh bytes, and the .old
        // holds the former target only if that was running; otherwise an earlier stale .old is
        // kept or none appears.
        if (c.result) {
            EXPECT_EQ(file(target), fresh) << c.name;
            EXPECT_FALSE(exists(staging)) << c.name;
            // Only a program in use is moved aside; an idle one is replaced.
            std::string want_aside = c.target == RUNS ? target_was : aside_was;
            EXPECT_TRUE(file(aside) == (want_aside.empty() ? "(missing)" : want_aside)) << c.name;
        } else {
            // A folder at the target is left a folder; any other target must still hold what it
            // held before.
            if (c.target == FOLDER) {
                DWORD attr = GetFileAttributesW(target.c_str());
                EXPECT_TRUE(attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY)) << c.name;
            } else {
                EXPECT_TRUE(file(target) == target_was) << c.name << ": the target was not kept";
            }
            EXPECT_TRUE(file(aside) == (aside_was.empty() ? "(missing)" : aside_was)) << c.name;
            EXPECT_EQ(file(staging), fresh) << c.name << ": the staging file is the caller's to delete";
        }
        if (in_use) EXPECT_TRUE(in_use->unharmed()) << c.name;
        if (aside_in_use) EXPECT_TRUE(aside_in_use->unharmed()) << c.name;
        // The programs are stopped before remove_dir, which cannot delete a running program's
        // file.
        in_use.reset();
        aside_in_use.reset();
        DeleteFileW(staging.c_str());
        remove_dir(c.dir);
    }
}

// do_install runs in this process with APP_DIR pointing at DIR; the loopback server on test_port()
// answers the download with the same bytes the setup program embeds.
TEST_F(InUse, DownloadOverRunningInterpreterBehavesAsTheBuiltIn) {
    ASSERT_TRUE(exists(L"T:\\")) << "drive T: (a small tmpfs) is not mapped";
    wcscpy(APP_DIR, DIR.c_str());
    // Empties the version list before each install here, so no entries from an earlier call carry
    // over.
    ver_count = 0;
    // Where the download's staging file is expected: the temp directory plus this process's id,
    // since do_install runs in this process.
    const std::wstring staging =
        temp_dir() + L"kelvo-dl-" + std::to_wstring(GetCurrentProcessId()) + L".exe";
    http_server server(test_port());
    ASSERT_TRUE(server.listening());
    // Sets status, content type and body; the rest keeps http_reply's defaults, so the reply is
    // served whole with Content-Length.
    server.set(LATEST, {200, "application/octet-stream", embedded_exe()});

    ASSERT_TRUE(CreateDirectoryW(DIR.c_str(), nullptr));
    put_user_files();
    {
        running interp(INTERPRETER, EXE);
        ASSERT_TRUE(interp.started());
        // 1 is a finished install; exactly one download is expected, checked next.
        EXPECT_EQ(do_install(false, 1), 1);
        EXPECT_EQ(server.hits(LATEST), 1);
        EXPECT_TRUE(file(EXE) == embedded_exe());
        EXPECT_TRUE(file(EXE_OLD) == running_bytes(INTERPRETER));
        EXPECT_TRUE(file(IDE) == embedded_ide());
        EXPECT_FALSE(exists(staging));
        EXPECT_TRUE(registered());
        EXPECT_TRUE(interp.unharmed());
        EXPECT_TRUE(interp.stop());
    }

    // From a temporary directory on another volume the download cannot be
    // moved in: the running interpreter moved aside for it comes back.
    {
        running interp(INTERPRETER, EXE);
        ASSERT_TRUE(interp.started());
        // GetTempPathW reads TMP first and then TEMP, so both are pointed at T:\tmp for this call
        // alone and restored before any check can end the block.
        const std::wstring tmp = env(L"TMP"), temp = env(L"TEMP");
        CreateDirectoryW(L"T:\\tmp", nullptr);
        SetEnvironmentVariableW(L"TMP", L"T:\\tmp");
        SetEnvironmentVariableW(L"TEMP", L"T:\\tmp");
        int got = do_install(false, 1);
        SetEnvironmentVariableW(L"TMP", tmp.c_str());
        SetEnvironmentVariableW(L"TEMP", temp.c_str());
        // The download staged on T: cannot be moved onto C:, so the install fails and the
        // interpreter moved aside for it is renamed back.
        EXPECT_EQ(got, 0);
        EXPECT_EQ(server.hits(LATEST), 2);
        EXPECT_TRUE(file(EXE) == running_bytes(INTERPRETER)) << "the running interpreter was not put back";
        EXPECT_FALSE(exists(EXE_OLD)) << "a .old was left beside the interpreter put back";
        // The failed install must also delete its staging file from T:\tmp.
        EXPECT_EQ(names_in(L"T:\\tmp"), std::vector<std::wstring>{}) << "a staging file was left";
        EXPECT_TRUE(interp.unharmed());
        EXPECT_TRUE(interp.stop());
    }
    expect_user_files("download");
}

namespace {

// Registers the class once per process (the static lambda runs once) with the product's WndProc;
// if that registration failed, every later call returns nullptr.
HWND make_window() {
    static ATOM atom = [] {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = WndProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KelvoSetup";
        return RegisterClassW(&wc);
    }();
    if (!atom) return nullptr;
    return CreateWindowExW(0, L"KelvoSetup", L"Келво — Встановлення",
                           WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT, CW_USEDEFAULT,
                           486, 458, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

}  // namespace

// The window's Uninstall, built in this process from the product's window
// code, so its result text can be read exactly.
TEST_F(InUse, WindowSaysWhenUninstallIsNotFinished) {
    struct {
        const char* name;
        kind k;
        std::wstring path;
    } cases[] = {
        {"interpreter running", INTERPRETER, EXE},
        {"editor running", EDITOR, IDE},
    };
    for (const auto& c : cases) {
        reset();
        ASSERT_EQ(setup(L"--install"), 0u) << c.name;
        running program(c.k, c.path);
        ASSERT_TRUE(program.started()) << c.name;
        wcscpy(APP_DIR, DIR.c_str());
        HWND w = make_window();
        ASSERT_TRUE(w) << c.name;

        // Clicks control 1006, the Uninstall button as this test drives it, by sending the same
        // WM_COMMAND a real click would; the handler runs synchronously within SendMessageW.
        SendMessageW(w, WM_COMMAND, MAKEWPARAM(1006, BN_CLICKED), 0);
        // Page 2 is the result page this test expects after the click.
        EXPECT_EQ(g_page, 2) << c.name;
        EXPECT_STREQ(statusTxt, NOT_DONE_TEXT) << c.name;
        EXPECT_TRUE(exists(c.path)) << c.name;
        EXPECT_FALSE(registered()) << c.name;
        EXPECT_FALSE(on_path()) << c.name;
        EXPECT_TRUE(program.unharmed()) << c.name;

        EXPECT_TRUE(program.stop()) << c.name;
        // The result page offers only Close: the later uninstall is a new window's.
        DestroyWindow(w);
        // The fresh window's uninstall, with the program stopped, finishes and removes DIR.
        w = make_window();
        ASSERT_TRUE(w) << c.name;
        SendMessageW(w, WM_COMMAND, MAKEWPARAM(1006, BN_CLICKED), 0);
        EXPECT_STREQ(statusTxt, DONE_TEXT) << c.name;
        EXPECT_FALSE(exists(DIR)) << c.name;
        DestroyWindow(w);
    }
}

namespace {

// A shortcut as the shell's own link object reads it: "target|working
// directory|icon,index|description".
std::wstring read_link(IShellLinkW* link, IPersistFile* file, const std::wstring& path) {
    // Zeroed buffers leave an empty field when a getter writes nothing; the icon index stays -1 in
    // that case.
    wchar_t t[MAX_PATH] = {}, d[MAX_PATH] = {}, i[MAX_PATH] = {}, s[MAX_PATH] = {};
    int index = -1;
    // An absent or unreadable shortcut reads as "(none)", so comparisons fail with a plain
    // message.
    if (FAILED(file->Load(path.c_str(), STGM_READ))) return L"(none)";
    link->GetPath(t, MAX_PATH, nullptr, 0), link->GetWorkingDirectory(d, MAX_PATH);
    link->GetIconLocation(i, MAX_PATH, &index), link->GetDescription(s, MAX_PATH);
    return std::wstring(t) + L"|" + d + L"|" + i + L"," + std::to_wstring(index) + L"|" + s;
}

// Counted across the whole test process and never reset, so its expected values assume only this
// test registers for notices.
int notices = 0;  // association-changed notices seen by this process
LRESULT CALLBACK on_notice(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    // WM_APP + 7 is the message handed to SHChangeNotifyRegister below; lParam carries the event,
    // and only association changes are counted.
    if (msg == WM_APP + 7 && (lp & SHCNE_ASSOCCHANGED)) ++notices;
    return DefWindowProcW(w, msg, wp, lp);
}

}  // namespace

// The shell delivers its notices only to registrations of the sending process.
TEST_F(InUse, StartMenuShortcutAndOneTypeNoticeEachWay) {
    // The user's Start Menu Programs folder, under this process's APPDATA.
    const std::wstring lnk = env(L"APPDATA") + L"\\Microsoft\\Windows\\Start Menu\\Programs\\KelvoIDE.lnk";
    // A sibling directory whose path begins with DIR as a string ("...\Kelvo-old"), so a plain
    // prefix comparison would mistake it for the install directory.
    const std::wstring elsewhere = DIR + L"-old\\KelvoIDE.exe";
    WNDCLASSW wc = {};
    wc.lpfnWndProc = on_notice;
    wc.lpszClassName = L"KelvoNotices";
    RegisterClassW(&wc);
    // A message-only window: it receives the shell's notices but is never shown.
    HWND w = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    // A null item with recursive TRUE watches the whole namespace.
    SHChangeNotifyEntry all = {nullptr, TRUE};
    ASSERT_TRUE(SHChangeNotifyRegister(w, SHCNRF_ShellLevel | SHCNRF_InterruptLevel, SHCNE_ASSOCCHANGED,
                                       WM_APP + 7, 1, &all));
    // The shell link object is created in-process on this apartment-threaded thread.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW* link = nullptr;
    IPersistFile* file = nullptr;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                           reinterpret_cast<void**>(&link))) &&
                SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))));
    wcscpy(APP_DIR, DIR.c_str());
    // Install is expected to send exactly one association-changed notice.
    EXPECT_EQ(do_install(false, 0), 1);
    EXPECT_EQ(notices, 1);
    // Expected shortcut: target the editor, working directory the user's Documents, icon the
    // editor's first, and the description text.
    EXPECT_EQ(read_link(link, file, lnk),
              IDE + L"|" + env(L"USERPROFILE") + L"\\Documents|" + IDE + L",0|Редактор мови Келво");
    // Upper-cases APP_DIR in place, so uninstall still has to match the shortcut's mixed-case
    // target to its own directory.
    CharUpperW(APP_DIR);  // the directory compared without regard to case
    EXPECT_EQ(do_uninstall(), 1);
    // Uninstall sends its own single notice, bringing the count to two.
    EXPECT_EQ(notices, 2);
    EXPECT_FALSE(exists(lnk));
    // The user's own shortcut of that name, into a sibling directory, stays.
    ASSERT_TRUE(SUCCEEDED(link->SetPath(elsewhere.c_str())) && SUCCEEDED(file->Save(lnk.c_str(), TRUE)));
    // The result is not checked; only the shortcut into the sibling directory matters.
    do_uninstall();
    // Compares only the start of the "target|..." text, i.e. the target path.
    EXPECT_EQ(read_link(link, file, lnk).substr(0, elsewhere.size()), elsewhere);
    DeleteFileW(lnk.c_str());
    // Both interfaces are released before COM is shut down on this thread.
    file->Release(), link->Release(), CoUninitialize();
    DestroyWindow(w);
}
