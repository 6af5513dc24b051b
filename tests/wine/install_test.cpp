// --install and --uninstall of the real setup program in the default
// directory: the files, the file type, the user's Path, the entry Windows
// lists, and what a user can then do with them (a new console finds kelvo, a
// script opens in it, the entry's uninstall command removes it all). The
// engine is linked in for installs from releases and into typed directories.
#include <gtest/gtest.h>

#include <set>

#include "harness.h"
#include "kelvo.h"

#include <tlhelp32.h>

// The shared state that the entry unit defines in the setup program.
wchar_t APP_DIR[260];
// The built-in case of EntryRecordsTheInstallFromEachSource expects this text as DisplayVersion.
const wchar_t CUR_VER[] = L"2.15";
// The engine reads these. EntryRecordsTheInstallFromEachSource fills only entry 0 and sets
// ver_count to 1 before each engine install.
ver_entry ver_urls[16];
int ver_count;

using namespace harness;

namespace {

// The Path an install writes when the user has no Path, or only empty entries, before adding DIR.
const wchar_t DEFAULT_PATH[] = L"%USERPROFILE%\\AppData\\Local\\Microsoft\\WindowsApps";
// Text that "kelvo --version" must print once kelvo.exe is installed and found on the Path.
const char STANDIN_VERSION[] = "Kelvo interpreter stand-in (not the real interpreter)";

// Computed once at static initialisation; every test and reset() rely on this directory.
const std::wstring DIR = default_dir();
const std::wstring EXE = DIR + L"\\kelvo.exe";
const std::wstring IDE = DIR + L"\\KelvoIDE.exe";
const std::wstring KEPT = DIR + L"\\kelvo-setup.exe";
const wchar_t ENTRY[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kelvo";
// The test makes the setup program install into TYPED by pointing LOCALAPPDATA at TYPED_PARENT.
const std::wstring TYPED_PARENT = L"C:\\Typed Place", TYPED = TYPED_PARENT + L"\\Kelvo";

// Checks a per-user value's type, text and raw size. An ASSERT here returns only from this helper,
// so a missing value stops these checks but the calling test goes on.
void expect_text(const wchar_t* key, const wchar_t* name, DWORD type, const std::wstring& text,
                 const std::string& where) {
    reg_value v = reg_get(HKEY_CURRENT_USER, key, name);
    ASSERT_TRUE(v.found) << where;
    EXPECT_EQ(v.type, type) << where;
    EXPECT_EQ(v.text(), text) << where;
    // The stored bytes must include one wide terminator. For example, "C:\Tools" has 8 characters
    // and must be stored as 18 bytes.
    EXPECT_EQ(v.data.size(), (text.size() + 1) * sizeof(wchar_t)) << where << ": terminator included";
}

// A console started the way a new login starts one. A child made with
// CreateProcess inherits this test's environment, and Wine's
// CreateEnvironmentBlock leaves the user's Path out; but a Wine process that
// has no Windows parent and an empty Unix environment builds its whole
// environment, Path included, from the registry. So the console is started
// from the Unix side. Its Windows handle ends at once, hence the result files.
int fresh_console(const std::wstring& command, std::string* out) {
    // Names the result files by process id, so two runs of this test never share them.
    std::wstring base = L"/tmp/kelvo-fresh-" + std::to_wstring(GetCurrentProcessId());
    std::wstring win_base = L"Z:" + base;
    // The Unix /tmp path is also reached through drive Z:, with backslashes, so this process can
    // read and delete the files.
    for (auto& c : win_base) c = c == L'/' ? L'\\' : c;
    // Old result files are removed first; a stale .rc would end the wait below at once with an old
    // code.
    DeleteFileW((win_base + L".out").c_str());
    DeleteFileW((win_base + L".rc").c_str());
    // The exit code goes to .tmp and is then renamed to .rc, so .rc appears only once complete.
    // The wait loop therefore never reads half a number.
    std::wstring line = L"/bin/sh -c \"env -i HOME=$HOME WINEPREFIX=$WINEPREFIX WINEDEBUG=-all "
                        L"WINEDLLOVERRIDES=mscoree,mshtml= PATH=/usr/bin:/bin wine cmd /c " +
                        command + L" >" + base + L".out 2>&1; echo $? >" + base + L".tmp; mv " +
                        base + L".tmp " + base + L".rc\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // Starts /bin/sh through its Z: path. Failing to start gives -1, the same as a run that never
    // finished.
    if (!CreateProcessW(L"Z:\\bin\\sh", &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
        return -1;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    std::string rc;
    // Polls every 100 ms, up to 600 times, which is about 60 s in all.
    for (int i = 0; i < 600 && !read_file(win_base + L".rc", &rc); ++i) Sleep(100);
    read_file(win_base + L".out", out);
    DeleteFileW((win_base + L".out").c_str());
    DeleteFileW((win_base + L".rc").c_str());
    // -1 when no code arrived in time. Otherwise atoi reads the shell's "$?" line, for example
    // "0\n" gives 0.
    return rc.empty() ? -1 : atoi(rc.c_str());
}

// Runs a command line as the shell runs a verb's command (no application
// name; the search path finds cmd.exe). Standard input is an empty pipe, so
// the console that "cmd /k" keeps open reads its end and closes.
bool run_shell_command(std::wstring line, std::string* out) {
    // Both pipes are made inheritable. Only the ends the child needs stay so.
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE out_rd, out_wr, in_rd, in_wr;
    if (!CreatePipe(&out_rd, &out_wr, &sa, 0)) return false;
    if (!CreatePipe(&in_rd, &in_wr, &sa, 0)) return false;
    // The read end must not be inherited; otherwise the child would hold it open.
    SetHandleInformation(out_rd, HANDLE_FLAG_INHERIT, 0);
    // Closing the only write end of the input pipe now means the child's first read of standard
    // input reaches end of file.
    CloseHandle(in_wr);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in_rd;
    si.hStdOutput = si.hStdError = out_wr;
    PROCESS_INFORMATION pi = {};
    BOOL ok = CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    // Our copy of the write end must close before reading. Otherwise ReadFile would never see end
    // of file, even after the child exits.
    CloseHandle(out_wr);
    CloseHandle(in_rd);
    bool ended = false;
    if (ok) {
        // Reads until every writer has closed, then gives the process 30 s to end. A process that
        // outlives this is killed, and the call returns false.
        char buf[4096];
        DWORD got = 0;
        while (ReadFile(out_rd, buf, sizeof buf, &got, nullptr) && got) out->append(buf, got);
        ended = WaitForSingleObject(pi.hProcess, 30000) == WAIT_OBJECT_0;
        if (!ended) TerminateProcess(pi.hProcess, 1);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(out_rd);
    return ended;
}

// Two installs started at once; whether both still ran when the first Path
// broadcast, answered slowly, had been answered (0: no broadcast yet).
HANDLE g_installs[2];
// 1 if both installs were still running when the slow answer finished, 2 if either had ended.
int g_both_ran = 0;

LRESULT CALLBACK slow_answer(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_SETTINGCHANGE && !g_both_ran) {
        Sleep(2500);  // within the broadcast's 4 s, short of a hung window's 5 s
        // With a zero timeout and FALSE, the wait gives WAIT_TIMEOUT only when neither handle is
        // signalled, which is recorded as 1. Any ended install gives 2. Only the first
        // WM_SETTINGCHANGE is measured.
        g_both_ran = WaitForMultipleObjects(2, g_installs, FALSE, 0) == WAIT_TIMEOUT ? 1 : 2;
    }
    return DefWindowProcW(w, msg, wp, lp);
}

class Install : public ::testing::Test {
protected:
    // Resetting both before and after keeps each test independent of leftovers from a failed
    // earlier one.
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // Removes the file type keys, the user's Path and the entry, then the known files in both
    // directories. RemoveDirectoryW succeeds only on an emptied directory.
    static void reset() {
        reg_delete_tree(HKEY_CURRENT_USER, L"Software\\Classes\\.kelvo");
        reg_delete_tree(HKEY_CURRENT_USER, L"Software\\Classes\\KelvoScript");
        reg_delete_value(HKEY_CURRENT_USER, L"Environment", L"Path");
        reg_delete_tree(HKEY_CURRENT_USER, ENTRY);
        for (const std::wstring& dir : {DIR, TYPED}) {
            for (const wchar_t* name : {L"\\kelvo.exe", L"\\KelvoIDE.exe", L"\\kelvo-setup.exe", L"\\notes.txt"})
                DeleteFileW((dir + name).c_str());
            RemoveDirectoryW(dir.c_str());
        }
    }
    static void install() {
        // A successful install exits 0 and prints nothing.
        auto r = run(setup_exe(), L"--install");
        ASSERT_EQ(r.code, 0u);
        EXPECT_EQ(r.out, "");
    }
    static void uninstall() { ASSERT_EQ(run(setup_exe(), L"--uninstall").code, 0u); }
};

void expect_programs_installed() {
    std::string exe, ide;
    ASSERT_TRUE(read_file(EXE, &exe));
    ASSERT_TRUE(read_file(IDE, &ide));
    std::string want_exe = payload(L"embedded\\kelvo.exe"), want_ide = payload(L"embedded\\KelvoIDE.exe");
    // Checking "MZ" first means an empty or failed payload read cannot make the comparisons below
    // pass.
    ASSERT_EQ(want_exe.substr(0, 2), "MZ");
    ASSERT_EQ(want_ide.substr(0, 2), "MZ");
    // EXPECT_TRUE with == avoids gtest printing both whole executables when they differ, as
    // EXPECT_EQ would.
    EXPECT_TRUE(exe == want_exe) << "kelvo.exe differs from the embedded interpreter";
    EXPECT_TRUE(ide == want_ide) << "KelvoIDE.exe differs from the embedded editor";
}

void expect_file_type() {
    // cmd /k drops the outermost pair of quotes, so the quoted program and quoted argument survive
    // paths with spaces.
    const std::wstring command = L"cmd.exe /k \"\"" + EXE + L"\" \"%1\"\"";
    struct {
        const wchar_t* key;
        std::wstring text;
    } values[] = {
        {L"Software\\Classes\\.kelvo", L"KelvoScript"},
        {L"Software\\Classes\\.kelvo\\DefaultIcon", EXE},
        {L"Software\\Classes\\KelvoScript\\shell\\open\\command", command},
        {L"Software\\Classes\\KelvoScript\\DefaultIcon", EXE},
        {L"Software\\Classes\\KelvoScript", L"Скрипт Келво"},
        {L"Software\\Classes\\KelvoScript\\shell\\edit", L"Редагувати в KelvoIDE"},
        {L"Software\\Classes\\KelvoScript\\shell\\edit\\command", L"\"" + IDE + L"\" \"%1\""},
    };
    // Each value is the key's default value (nullptr name), a REG_SZ.
    for (const auto& v : values) expect_text(v.key, nullptr, REG_SZ, v.text, utf8(v.key));
    // "KelvoScript" is 11 characters plus a terminator, so 12 wide characters, which is 24 bytes.
    EXPECT_EQ(reg_get(HKEY_CURRENT_USER, values[0].key, nullptr).data.size(), 24u);
    // The shell key must have no default value, so no default verb is named and "open" stays the
    // one used.
    EXPECT_FALSE(reg_get(HKEY_CURRENT_USER, L"Software\\Classes\\KelvoScript\\shell", nullptr).found)
        << "Open must stay the default command";
}

}  // namespace

TEST_F(Install, WritesPayloadFilesAndFileType) {
    install();
    expect_programs_installed();
    expect_file_type();
}

TEST_F(Install, PathEditedAsStoredTextAndRestored) {
    const std::wstring def = DEFAULT_PATH;
    // An upper-case copy of DIR. The assertion makes sure it really differs, so the
    // case-insensitive row tests something.
    std::wstring upper = DIR;
    CharUpperBuffW(&upper[0], (DWORD)upper.size());
    ASSERT_NE(upper, DIR);
    // Each row gives the stored Path before install, and the type and text after install and after
    // uninstall. Empty entries at the start or end are dropped, empty ones in the middle kept. A
    // Path with no real entry gets DEFAULT_PATH. The type is REG_EXPAND_SZ whenever the installer
    // wrote the value; the uppercase row keeps REG_SZ, the written type being unchanged.
    struct {
        DWORD type;  // 0: no stored value
        std::wstring before;
        bool terminated;
        DWORD installed_type;
        std::wstring installed;
        DWORD removed_type;
        std::wstring removed;
    } cases[] = {
        {0, L"", true, REG_EXPAND_SZ, def + L";" + DIR, REG_EXPAND_SZ, def},
        {REG_SZ, L"%USERPROFILE%\\bin;C:\\Tools", true, REG_EXPAND_SZ,
         L"%USERPROFILE%\\bin;C:\\Tools;" + DIR, REG_EXPAND_SZ, L"%USERPROFILE%\\bin;C:\\Tools"},
        {REG_SZ, L"C:\\Tools", false, REG_EXPAND_SZ, L"C:\\Tools;" + DIR, REG_EXPAND_SZ, L"C:\\Tools"},
        {REG_EXPAND_SZ, L"", true, REG_EXPAND_SZ, def + L";" + DIR, REG_EXPAND_SZ, def},
        {REG_SZ, L";;", true, REG_EXPAND_SZ, def + L";" + DIR, REG_EXPAND_SZ, def},
        {REG_SZ, L";C:\\A;;C:\\B;", true, REG_EXPAND_SZ, L"C:\\A;;C:\\B;" + DIR, REG_EXPAND_SZ,
         L"C:\\A;;C:\\B"},
        // A longer entry beginning with the directory is another directory.
        {REG_SZ, DIR + L"2;C:\\A", true, REG_EXPAND_SZ, DIR + L"2;C:\\A;" + DIR, REG_EXPAND_SZ,
         DIR + L"2;C:\\A"},
        // Paths compare case-insensitively: already there, nothing to add;
        // the removal cuts only an exact entry, so it stays as well.
        {REG_SZ, L"C:\\A;" + upper, true, REG_SZ, L"C:\\A;" + upper, REG_SZ, L"C:\\A;" + upper},
        // Only the first of two entries goes.
        {REG_EXPAND_SZ, DIR + L";C:\\A;" + DIR, true, REG_EXPAND_SZ, DIR + L";C:\\A;" + DIR,
         REG_EXPAND_SZ, L";C:\\A;" + DIR},
    };
    int row = 0;
    for (const auto& c : cases) {
        std::string where = "row " + std::to_string(row++) + " " + utf8(c.before);
        reset();
        if (c.type)
            ASSERT_TRUE(reg_set(HKEY_CURRENT_USER, L"Environment", L"Path", c.type, c.before.c_str(),
                                (DWORD)((c.before.size() + (c.terminated ? 1 : 0)) * sizeof(wchar_t))));
        install();
        expect_text(L"Environment", L"Path", c.installed_type, c.installed, where + " installed");
        uninstall();
        expect_text(L"Environment", L"Path", c.removed_type, c.removed, where + " uninstalled");
    }
}

TEST_F(Install, SecondInstallReplacesFilesAndAddsPathOnce) {
    install();
    // The stale contents start with "MZ" but differ from the payload, so only a real replacement
    // passes expect_programs_installed.
    ASSERT_TRUE(write_file(EXE, "MZ stale interpreter"));
    ASSERT_TRUE(write_file(IDE, "MZ stale editor"));
    install();
    expect_programs_installed();
    expect_file_type();
    // DIR appears once after two installs.
    expect_text(L"Environment", L"Path", REG_EXPAND_SZ, std::wstring(DEFAULT_PATH) + L";" + DIR, "twice");
}

TEST_F(Install, UninstallRemovesItsOwnAndKeepsTheUsers) {
    // Shares the ".kelvo" prefix, so a prefix-based removal would wrongly take it.
    const wchar_t* sibling = L"Software\\Classes\\.kelvo2";  // not ours, despite the name
    ASSERT_TRUE(reg_set_text(HKEY_CURRENT_USER, sibling, nullptr, REG_SZ, L"Other"));
    install();
    // A file the installer never wrote stays, so this first uninstall must leave the directory in
    // place.
    ASSERT_TRUE(write_file(DIR + L"\\notes.txt", "mine"));
    uninstall();
    EXPECT_FALSE(exists(EXE));
    EXPECT_FALSE(exists(IDE));
    std::string notes;
    EXPECT_TRUE(read_file(DIR + L"\\notes.txt", &notes));
    EXPECT_EQ(notes, "mine");
    EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, L"Software\\Classes\\.kelvo"));
    EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, L"Software\\Classes\\KelvoScript"));
    EXPECT_EQ(reg_get(HKEY_CURRENT_USER, sibling, nullptr).text(), L"Other");
    reg_delete_tree(HKEY_CURRENT_USER, sibling);

    ASSERT_TRUE(DeleteFileW((DIR + L"\\notes.txt").c_str()));
    // With the user's file gone the directory is empty, and this second uninstall must remove it.
    uninstall();
    EXPECT_FALSE(exists(DIR)) << "an emptied directory goes too";
}

TEST_F(Install, NewConsoleFindsKelvoAndOpenCommandRunsScript) {
    std::string out;
    // Before installing, kelvo must not be found by a fresh console, and its version text must not
    // appear.
    EXPECT_NE(fresh_console(L"kelvo --version", &out), 0) << "found before the install: " << out;
    EXPECT_EQ(out.find(STANDIN_VERSION), std::string::npos);
    install();
    out.clear();
    EXPECT_EQ(fresh_console(L"kelvo --version", &out), 0) << out;
    EXPECT_NE(out.find(STANDIN_VERSION), std::string::npos) << out;

    // Spaces in both the folder and the file name test the quoting of the open command.
    std::wstring scripts = env(L"USERPROFILE") + L"\\My Scripts";
    std::wstring script = scripts + L"\\hello world.kelvo";
    CreateDirectoryW(scripts.c_str(), nullptr);
    ASSERT_TRUE(write_file(script, "print('hi')\r\n"));
    std::wstring command =
        reg_get(HKEY_CURRENT_USER, L"Software\\Classes\\KelvoScript\\shell\\open\\command", nullptr).text();
    // Substitutes the script path for %1, as the shell does when opening the file.
    size_t at = command.find(L"%1");
    ASSERT_NE(at, std::wstring::npos) << utf8(command);
    command.replace(at, 2, script);
    out.clear();
    EXPECT_TRUE(run_shell_command(command, &out)) << utf8(command);
    // Expects the interpreter's line naming the full script path, followed by CRLF.
    EXPECT_NE(out.find("Kelvo interpreter stand-in: would run " + utf8(script) + "\r\n"), std::string::npos)
        << out;
    DeleteFileW(script.c_str());
    RemoveDirectoryW(scripts.c_str());
}

namespace {

// Returns "" when the file cannot be read.
std::string bytes_of(const std::wstring& path) { std::string d; return read_file(path, &d) ? d : ""; }
DWORD entry_dword(const wchar_t* name) {
    reg_value v = reg_get(HKEY_CURRENT_USER, ENTRY, name);
    // Gives 0xFFFFFFFF when the value is missing, not a DWORD, or not 4 bytes, so such a value
    // never reads as 0.
    return v.type == REG_DWORD && v.data.size() == 4 ? *reinterpret_cast<DWORD*>(v.data.data()) : 0xFFFFFFFF;
}
// Pairs of process id and executable name. Comparing two snapshots shows processes started in
// between.
std::set<std::pair<DWORD, std::wstring>> processes() {
    std::set<std::pair<DWORD, std::wstring>> all;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W e = {sizeof e};
    for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e))
        all.insert({e.th32ProcessID, e.szExeFile});
    CloseHandle(snap);
    return all;
}

}  // namespace

TEST_F(Install, EntryRecordsTheInstallFromEachSource) {
    // A local server plays the release host. Each case's redirects and files are set on it below.
    http_server server(test_port());
    ASSERT_TRUE(server.listening());
    const std::string host = "http://127.0.0.1:" + std::to_string(test_port());
    // The tagged address carries "V3.0"; the storage address carries no tag.
    const std::string tagged = "/kelvo-lang/kelvo/releases/download/V3.0/kelvo.exe", storage = "/storage/7?sig=1";
    auto redirect = [&](const std::string& to) { return http_reply{302, "", "", serve::whole, 0, 0, 0, true, host + to}; };
    server.set(tagged, redirect(storage));  // the host forwards again, to storage without a tag
    server.set(storage, reply(200, payload(L"embedded\\kelvo.exe")));
    server.set("/dl/kelvo.exe", reply(200, payload(L"embedded\\kelvo.exe")));
    wchar_t today[16];
    // Today as eight digits, year then month then day, in the invariant locale, as InstallDate
    // must be.
    GetDateFormatW(LOCALE_INVARIANT, 0, nullptr, L"yyyyMMdd", today, 16);
    struct {
        const char* name;
        // 1 installs the latest release through the redirect, 2 installs the listed release in
        // ver_urls[0].
        int choice;  // -1: the setup program's own --install
        std::string first_hop;
        // Versions come from CUR_VER, from the listed tag "v2.16.1", or from the "V3.0" tag on the
        // first redirect. With no tag anywhere, the case expects no DisplayVersion.
        std::wstring version;  // "": no DisplayVersion
    } cases[] = {
        {"built-in", -1, "", L"2.15"},
        {"listed release", 2, "", L"2.16.1"},
        {"latest, forwarded to its tagged address", 1, tagged, L"3.0"},
        {"latest, forwarded straight to storage", 1, storage, L""},
    };
    for (const auto& c : cases) {
        reset();
        // A value of an earlier entry must not outlive the new one.
        ASSERT_TRUE(reg_set_text(HKEY_CURRENT_USER, ENTRY, L"DisplayVersion", REG_SZ, L"0.1"));
        if (c.choice < 0) {
            install();
        } else {
            // Each engine case redirects "latest" to its own first hop.
            server.set("/kelvo-lang/kelvo/releases/latest/download/kelvo.exe", redirect(c.first_hop));
            // Sets the shared state do_install reads: the target directory and one listed release.
            wcscpy(APP_DIR, DIR.c_str());
            wcscpy(ver_urls[0].tag, L"v2.16.1");
            wcscpy(ver_urls[0].url, (wide(host) + L"/dl/kelvo.exe").c_str());
            ver_count = 1;
            ASSERT_EQ(do_install(false, c.choice), 1) << c.name;
        }
        // The kept setup copy is the program that did the install: the setup program for
        // --install, this test executable for engine installs.
        EXPECT_TRUE(payload(c.choice < 0 ? L"kelvo-setup.exe" : L"install_test.exe") == bytes_of(KEPT)) << c.name;
        // URLInfoAbout's host is github.com for the setup program's own install and the test
        // server's host for engine installs.
        const std::wstring page = c.choice < 0 ? L"https://github.com" : wide(host);
        const std::wstring command = L"\"" + KEPT + L"\" --uninstall";
        const std::pair<const wchar_t*, std::wstring> texts[] = {
            {L"DisplayName", L"Kelvo"}, {L"DisplayVersion", c.version}, {L"Publisher", L"kelvo-lang"},
            {L"DisplayIcon", KEPT}, {L"InstallLocation", DIR}, {L"InstallDate", today},
            {L"URLInfoAbout", page + L"/kelvo-lang/kelvo"}, {L"UninstallString", command},
            {L"QuietUninstallString", command}};
        for (const auto& t : texts) {
            std::string where = std::string(c.name) + ": " + utf8(t.first);
            if (t.second.empty()) EXPECT_FALSE(reg_get(HKEY_CURRENT_USER, ENTRY, t.first).found) << where;
            else expect_text(ENTRY, t.first, REG_SZ, t.second, where);
        }
        // The size is in KiB, rounded up over the three files. For example, 2049 bytes in all
        // gives (2049+1023)/1024 = 3.
        EXPECT_EQ(entry_dword(L"EstimatedSize"), (bytes_of(EXE).size() + bytes_of(IDE).size() + bytes_of(KEPT).size() + 1023) / 1024)
            << c.name;
        // With both values present as DWORDs equal to 1, the sum is 2.
        EXPECT_EQ(entry_dword(L"NoModify") + entry_dword(L"NoRepair"), 2u) << c.name;
    }
}

TEST_F(Install, EntrysUninstallCommandRemovesEverythingItsOwnFileToo) {
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    // Wine's own uninstaller, which lists entries and runs their UninstallString.
    const std::wstring uninstaller = std::wstring(system) + L"\\uninstaller.exe";
    CreateDirectoryW(TYPED_PARENT.c_str(), nullptr);
    // The kept copy's own --uninstall, and Wine's Programs and Features, which
    // runs UninstallString and waits for it, on an install elsewhere than the
    // default: every switch starts from the recorded directory.
    for (const std::wstring& dir : {DIR, TYPED}) {
        // The first pass uninstalls through the kept copy from the default directory. The second
        // installs into TYPED and removes it through the uninstaller.
        reset();
        env_changes elsewhere = {{L"LOCALAPPDATA", TYPED_PARENT.c_str()}};
        ASSERT_EQ(run(setup_exe(), L"--install", dir == DIR ? env_changes() : elsewhere).code, 0u);
        std::wstring kept = dir + L"\\kelvo-setup.exe";
        ASSERT_TRUE(exists(kept));
        // --path prints the directory recorded by the install, not the default.
        EXPECT_EQ(run(setup_exe(), L"--path").out, utf8(dir) + "\n");
        // Temporary files and processes are snapshotted, so leftovers from the uninstall show up
        // below.
        const auto temp_before = names_in(temp_dir());
        const auto before = processes();
        if (dir == DIR) {
            EXPECT_EQ(run(kept, L"--uninstall").code, 0u);
        } else {
            EXPECT_NE(run(uninstaller, L"--list").out.find("Kelvo|||Kelvo"), std::string::npos);
            EXPECT_EQ(run(uninstaller, L"--remove Kelvo").code, 0u);
        }
        // The directory may vanish only after the command returns, so the test waits up to 5 s for
        // it.
        ULONGLONG ended = GetTickCount64();
        while (exists(dir) && GetTickCount64() - ended < 5000) Sleep(50);
        EXPECT_FALSE(exists(dir)) << utf8(dir);
        EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, ENTRY)) << utf8(dir);
        EXPECT_EQ(reg_get(HKEY_CURRENT_USER, L"Environment", L"Path").text().find(dir), std::wstring::npos);
        EXPECT_EQ(names_in(temp_dir()), temp_before) << utf8(dir);
        while (GetTickCount64() - ended < 5000) Sleep(50);
        // After a full 5 s from the uninstall's end, any process not in the earlier snapshot was
        // left running.
        for (const auto& p : processes())
            EXPECT_TRUE(before.count(p)) << utf8(dir) << ": " << utf8(p.second) << " still runs";
    }
    // With no entry left, --path falls back to DIR.
    EXPECT_EQ(run(setup_exe(), L"--path").out, utf8(DIR) + "\n") << "no entry: the default as ever";

    // Only an existing absolute directory in which the kept copy's path fits.
    const std::wstring fits = L"C:\\" + std::wstring(240, L'f'), too_long = L"C:\\" + std::wstring(241, L'l');
    // Only the last row is accepted. The others fall back to DIR: a path too long, TYPED (already
    // removed), a REG_EXPAND_SZ value, or a relative path.
    const std::pair<DWORD, std::wstring> locations[] = {
        {REG_SZ, too_long}, {REG_SZ, TYPED}, {REG_EXPAND_SZ, fits}, {REG_SZ, L"."}, {REG_SZ, fits}};
    for (const auto& dir : {fits, too_long}) CreateDirectoryW(dir.c_str(), nullptr);
    for (const auto& l : locations) {
        ASSERT_TRUE(reg_set_text(HKEY_CURRENT_USER, ENTRY, L"InstallLocation", l.first, l.second));
        EXPECT_EQ(run(setup_exe(), L"--path").out, utf8(&l == &locations[4] ? fits : DIR) + "\n") << utf8(l.second);
    }
    for (const auto& dir : {fits, too_long, TYPED_PARENT}) RemoveDirectoryW(dir.c_str());
}

TEST_F(Install, InstallsTakeTurnsAndADeadHolderGivesItsTurn) {
    // The first install holds its turn while a window answers its Path broadcast slowly.
    volatile DWORD listener = 0;
    // A window on its own thread answers the broadcast slowly, through slow_answer.
    std::thread window([&] {
        WNDCLASSW wc = {0, slow_answer, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, L"SlowListener"};
        RegisterClassW(&wc);
        CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 9, 9, nullptr, nullptr, nullptr, nullptr);
        MSG msg;
        // Set only after CreateWindowW, so PostThreadMessageW below finds a message queue.
        listener = GetCurrentThreadId();  // the window gave the thread its queue
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    });
    while (!listener) Sleep(10);
    // Both installs start together and must take turns.
    process a = start(setup_exe(), L"--install"), b = start(setup_exe(), L"--install");
    g_installs[0] = a.handle(), g_installs[1] = b.handle();
    // The OR of the exit codes is 0 only when both are 0.
    EXPECT_EQ(a.wait(60000) | b.wait(60000), 0u);
    PostThreadMessageW(listener, WM_QUIT, 0, 0);
    window.join();
    EXPECT_EQ(g_both_ran, 1) << "an install ended while the other held its turn";
    // The two installs together still add DIR once.
    expect_text(L"Environment", L"Path", REG_EXPAND_SZ, std::wstring(DEFAULT_PATH) + L";" + DIR, "once");

    // A thread that took the turn and ended without giving it back.
    HANDLE held = nullptr;
    // The thread creates the named mutex owned and then ends, leaving it abandoned while this
    // handle keeps it alive.
    std::thread([&] { held = CreateMutexW(nullptr, TRUE, install_turn_name().c_str()); }).join();
    process u = start(setup_exe(), L"--uninstall");
    // The uninstall must take the abandoned turn and finish, not wait forever.
    EXPECT_EQ(u.wait(30000), 0u) << "the uninstall did not get the turn a dead holder left";
    CloseHandle(held);
}
