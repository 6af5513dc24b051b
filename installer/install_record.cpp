// The installation's one record: the entry Windows shows in Settings › Apps
// (and the package manager matches by), the uninstaller that entry runs, kept
// beside the programs, and the directory the entry remembers.
#include "kelvo.h"
#include "text_util.h"
#include "kelvo_config.h"

namespace {

const wchar_t ENTRY_KEY[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kelvo";
const wchar_t KEPT_NAME[] = L"kelvo-setup.exe";
const wchar_t KEPT_ASIDE[] = L"kelvo-setup.exe.old";  // a copy an update found running

struct entry_value {
    const wchar_t* name;
    DWORD type;  // REG_SZ (left out when empty) or REG_DWORD
    const wchar_t* text;
    DWORD number;
};

// The entry's InstallLocation, when it is a REG_SZ of at most 259 characters
// (without RRF_NOEXPAND a REG_EXPAND_SZ would pass as one, expanded).
int read_location(wchar_t* out) {
    DWORD bytes = 260 * sizeof(wchar_t);
    return RegGetValueW(HKEY_CURRENT_USER, ENTRY_KEY, L"InstallLocation", RRF_RT_REG_SZ | RRF_NOEXPAND,
                        NULL, out, &bytes) == ERROR_SUCCESS;
}

int running_from(const wchar_t* path) {
    wchar_t self[MAX_PATH];
    DWORD n = GetModuleFileNameW(NULL, self, MAX_PATH);
    return n > 0 && n < MAX_PATH && CompareStringOrdinal(self, -1, path, -1, TRUE) == CSTR_EQUAL;
}

// The three files an install leaves, in KiB rounded up.
DWORD installed_kib() {
    const wchar_t* names[3] = {L"kelvo.exe", L"KelvoIDE.exe", KEPT_NAME};
    unsigned long long total = 0;
    for (const wchar_t* name : names) {
        wchar_t path[260];
        WIN32_FILE_ATTRIBUTE_DATA info;
        if (program_path(path, name) && GetFileAttributesExW(path, GetFileExInfoStandard, &info))
            total += (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    }
    return static_cast<DWORD>((total + 1023) / 1024);
}

// A running program cannot delete its own file, so a hidden cmd.exe (on every
// Windows; nothing of ours is left in temp) does it after this process ends.
// It first reads its standard input: a pipe whose only writing end this
// process holds and never writes, so the read returns exactly when the process
// has ended. The delete is then retried a bounded number of times (the image
// may be unmapped a moment after the handles close), and the emptied
// directory goes. The paths reach it through its environment and delayed
// expansion, so no character of theirs is read as syntax.
void delete_after_exit(const wchar_t* file) {
    wchar_t system[MAX_PATH], cmd[MAX_PATH];
    UINT n = GetSystemDirectoryW(system, MAX_PATH);
    if (n == 0 || n >= MAX_PATH || !wcopy(cmd, MAX_PATH, system) || !wappend(cmd, MAX_PATH, L"\\cmd.exe"))
        return;
    SetEnvironmentVariableW(L"KELVO_SETUP_FILE", file);
    SetEnvironmentVariableW(L"KELVO_SETUP_DIR", APP_DIR);
    wchar_t line[] =
        L"cmd.exe /d /q /v:on /c \"set /p w=&for /l %i in (1,1,1000) do (if exist \"!KELVO_SETUP_FILE!\" "
        L"(del /f /q \"!KELVO_SETUP_FILE!\") else (rd \"!KELVO_SETUP_DIR!\"&exit))\"";
    HANDLE read_end, write_end;
    if (!CreatePipe(&read_end, &write_end, NULL, 0)) return;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = read_end;
    PROCESS_INFORMATION pi;
    // Started in the system directory: standing in the install directory, it
    // would keep that from being removed.
    if (CreateProcessW(cmd, line, NULL, NULL, TRUE, CREATE_NO_WINDOW, NULL, system, &si, &pi)) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    } else {
        CloseHandle(write_end);  // no helper: the file stays
    }
    // write_end stays open on success: the end of this process closes it.
    CloseHandle(read_end);
}

}  // namespace

int keep_uninstaller() {
    wchar_t self[MAX_PATH], kept[260], aside[260];
    DWORD n = GetModuleFileNameW(NULL, self, MAX_PATH);
    if (n == 0 || n >= MAX_PATH || !program_path(kept, KEPT_NAME) || !program_path(aside, KEPT_ASIDE))
        return 0;
    if (running_from(kept)) return 1;
    DeleteFileW(aside);  // what an earlier update moved aside, once it has ended

    HANDLE file = CreateFileW(self, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) return 0;
    LARGE_INTEGER size = {};
    void* data = NULL;
    DWORD got = 0;
    int ok = GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart < 0x40000000 &&
             (data = HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(size.QuadPart))) != NULL &&
             ReadFile(file, data, static_cast<DWORD>(size.QuadPart), &got, NULL) &&
             got == static_cast<DWORD>(size.QuadPart);
    CloseHandle(file);
    if (ok) ok = write_bytes(kept, data, static_cast<int>(size.QuadPart));
    if (data) HeapFree(GetProcessHeap(), 0, data);
    return ok;
}

void record_install(const wchar_t* version) {
    wchar_t kept[260], command[300], date[16] = L"";
    if (!program_path(kept, KEPT_NAME)) return;
    wcopy(command, 300, L"\"");
    wappend(command, 300, kept);
    wappend(command, 300, L"\" --uninstall");
    SYSTEMTIME now;
    GetLocalTime(&now);
    wappend_ulong(date, 16, now.wYear * 10000ul + now.wMonth * 100ul + now.wDay);

    const entry_value values[] = {
        {L"DisplayName", REG_SZ, L"Kelvo", 0},
        {L"DisplayVersion", REG_SZ, version, 0},
        {L"Publisher", REG_SZ, KELVO_REPO_OWNER, 0},
        {L"DisplayIcon", REG_SZ, kept, 0},
        {L"InstallLocation", REG_SZ, APP_DIR, 0},
        {L"InstallDate", REG_SZ, date, 0},
        {L"EstimatedSize", REG_DWORD, NULL, installed_kib()},
        {L"URLInfoAbout", REG_SZ, KELVO_URL_REPO_PAGE, 0},
        {L"UninstallString", REG_SZ, command, 0},
        {L"QuietUninstallString", REG_SZ, command, 0},
        {L"NoModify", REG_DWORD, NULL, 1},
        {L"NoRepair", REG_DWORD, NULL, 1},
    };
    // Written anew: no value of an earlier install outlives this one.
    RegDeleteTreeW(HKEY_CURRENT_USER, ENTRY_KEY);
    HKEY key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, ENTRY_KEY, 0, NULL, 0, KEY_SET_VALUE, NULL, &key, NULL) !=
        ERROR_SUCCESS)
        return;
    for (const entry_value& v : values) {
        if (v.type == REG_DWORD)
            RegSetValueExW(key, v.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v.number),
                           sizeof v.number);
        else if (v.text[0])
            RegSetValueExW(key, v.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.text),
                           static_cast<DWORD>((wlen(v.text) + 1) * sizeof(wchar_t)));
    }
    RegCloseKey(key);
}

void remove_uninstaller() {
    const wchar_t* names[2] = {KEPT_NAME, KEPT_ASIDE};
    for (const wchar_t* name : names) {
        wchar_t path[260];
        if (!program_path(path, name)) continue;
        if (running_from(path)) delete_after_exit(path);
        else DeleteFileW(path);  // deleting what does not exist does not hurt
    }
}

void remove_record() {
    wchar_t recorded[260];
    if (read_location(recorded) && CompareStringOrdinal(recorded, -1, APP_DIR, -1, TRUE) == CSTR_EQUAL)
        RegDeleteTreeW(HKEY_CURRENT_USER, ENTRY_KEY);
}

int recorded_install_dir(wchar_t* dir) {
    wchar_t recorded[260];
    if (!read_location(recorded)) return 0;
    wchar_t c = recorded[0] | 0x20;
    bool absolute = (c >= L'a' && c <= L'z' && recorded[1] == L':' && recorded[2] == L'\\') ||
                    (recorded[0] == L'\\' && recorded[1] == L'\\');
    DWORD attr = GetFileAttributesW(recorded);
    // The kept copy's path, "\kelvo-setup.exe" after the directory, must fit in 259.
    if (!absolute || wlen(recorded) + 16 > 259 || attr == INVALID_FILE_ATTRIBUTES ||
        !(attr & FILE_ATTRIBUTE_DIRECTORY))
        return 0;
    return wcopy(dir, 260, recorded);
}

int recorded_version(wchar_t* out, DWORD cap) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, ENTRY_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return -1;
    DWORD bytes = cap * sizeof(wchar_t);
    LONG rc = RegGetValueW(key, NULL, L"DisplayVersion",
                           RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, NULL, out, &bytes);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS && out[0];
}
