/*
 * Provides the Wine tests' plumbing. It converts between UTF-8 and UTF-16, starts child programs
 * with a changed environment and either collects their output (run) or keeps their handles (start,
 * process), and offers file and registry helpers, window lookup by process and class, and screen
 * capture to a BMP file. http_server listens on loopback and gives each accepted connection its
 * own thread. Each thread answers from a route table the test fills and records hits, request
 * heads and answer times under one mutex; a reply's serve mode picks how its body is delivered,
 * cut short or withheld. full_listener fills a one-slot backlog so a further connection fails.
 * net_up starts Winsock once before any socket is made.
 */
#include "harness.h"

#include <stdio.h>

#include <algorithm>

namespace harness {

// Works in two passes: the first call sizes the output for the explicit wide length, so no
// terminator is counted, and the second fills it. Empty input returns at once without calling the
// API.
std::string utf8(const std::wstring& w) {
    if (w.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), (int)w.size(), nullptr, 0, nullptr, nullptr);
    std::string s(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), (int)w.size(), &s[0], n, nullptr, nullptr);
    return s;
}

// Mirrors utf8: one call sizes the result, the next fills it, and empty input returns without any
// call.
std::wstring wide(const std::string& s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), (int)s.size(), nullptr, 0);
    std::wstring w(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), (int)s.size(), &w[0], n);
    return w;
}

// Builds a CREATE_UNICODE_ENVIRONMENT block. It starts from this process's environment, then sets
// each change with a value and removes each change whose value is null. Names compare
// case-insensitively, so a change to "Path" replaces "PATH". Each entry is "name=value" ended by a
// NUL, and one more NUL ends the block.
static std::vector<wchar_t> make_env_block(const env_changes& changes) {
    std::map<std::wstring, std::wstring, bool (*)(const std::wstring&, const std::wstring&)> vars(
        [](const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) < 0; });
    wchar_t* block = GetEnvironmentStringsW();
    for (wchar_t* p = block; *p; p += wcslen(p) + 1) {
        std::wstring entry(p);
        // Searching from index 1 keeps a leading '=' inside the name, so entries such as per-drive
        // directories ("=C:=...") survive intact.
        size_t eq = entry.find(L'=', 1);
        // An entry with no '=' after its first character is dropped.
        if (eq == std::wstring::npos) continue;
        vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    FreeEnvironmentStringsW(block);
    for (auto& c : changes) {
        if (c.second) vars[c.first] = c.second;
        else vars.erase(c.first);
    }
    std::vector<wchar_t> out;
    for (auto& v : vars) {
        std::wstring line = v.first + L"=" + v.second;
        out.insert(out.end(), line.begin(), line.end());
        out.push_back(0);
    }
    out.push_back(0);
    return out;
}

// Starts exe with args, sends its stdout and stderr into one pipe, and collects that output and
// its exit code. If the pipe or the process cannot be created, the result comes back untouched.
run_result run(const std::wstring& exe, const std::wstring& args, const env_changes& env,
               DWORD timeout_ms) {
    run_result result;
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE rd = nullptr, wr = nullptr;
    if (!CreatePipe(&rd, &wr, &sa, 0)) return result;
    // Only the write end is inheritable, so the child gets no copy of the read end.
    SetHandleInformation(rd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = wr;
    si.hStdError = wr;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    // The executable is quoted as the first argument, so a path with spaces parses as one word;
    // args follow after a single space.
    std::wstring cmd = L"\"" + exe + L"\"" + (args.empty() ? L"" : L" " + args);
    std::vector<wchar_t> cmdbuf(cmd.begin(), cmd.end());
    cmdbuf.push_back(0);
    std::vector<wchar_t> block;
    if (!env.empty()) block = make_env_block(env);
    PROCESS_INFORMATION pi = {};
    BOOL ok = FALSE;
    // Retries once, after a 200 ms pause, only when CreateProcessW fails with error 1359; any
    // other failure stops after the first attempt.
    for (int attempt = 0; attempt < 2 && !ok; ++attempt) {
        ok = CreateProcessW(exe.c_str(), cmdbuf.data(), nullptr, nullptr, TRUE,
                            CREATE_UNICODE_ENVIRONMENT, block.empty() ? nullptr : block.data(),
                            nullptr, &si, &pi);
        if (!ok && GetLastError() != 1359) break;
        if (!ok) Sleep(200);
    }
    // Closing the parent's write end leaves the child and its heirs as the pipe's only writers.
    // Once they all close, PeekNamedPipe fails and open turns false.
    CloseHandle(wr);
    if (!ok) {
        CloseHandle(rd);
        return result;
    }
    // What it wrote until it ended or its output closed: Wine leaves a copy of
    // the pipe open when it fails to start a disabled program (its menu
    // builder), and a Unix program's Windows handle may outlive its output.
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    // While the pipe is open, each pass waits 10 ms on the process and then drains the pipe. Once
    // the pipe is closed, the process gets up to 2000 ms and the loop ends either way. Passing the
    // deadline terminates the child. The drain after ended is set still runs once, so output
    // written just before exit is kept.
    for (bool ended = false, open = true; !ended;) {
        // Once every writer has closed the pipe, the handle gets a moment to end.
        ended = WaitForSingleObject(pi.hProcess, open ? 10 : 2000) == WAIT_OBJECT_0 || !open;
        if (!ended && GetTickCount64() >= deadline) {
            TerminateProcess(pi.hProcess, 0xDEAD);
            ended = true;
        }
        char buf[4096];
        DWORD avail = 0, got = 0;
        // Reads only as many bytes as the peek reports, at most 4096 at a time, so ReadFile never
        // blocks on an empty pipe.
        while ((open = PeekNamedPipe(rd, nullptr, 0, nullptr, &avail, nullptr) != FALSE) && avail &&
               ReadFile(rd, buf, avail < sizeof buf ? avail : DWORD(sizeof buf), &got, nullptr) && got)
            result.out.append(buf, got);
    }
    // For a terminated child this is the code passed to TerminateProcess.
    GetExitCodeProcess(pi.hProcess, &result.code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    CloseHandle(rd);
    return result;
}

// Returns the directory of this test executable, up to and including its last slash, plus name.
std::wstring beside_me(const wchar_t* name) {
    wchar_t self[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring dir(self, n);
    dir.resize(dir.find_last_of(L"\\/") + 1);
    return dir + name;
}

// Returns an empty string when the variable is unset, empty, or 32768 characters or longer; in the
// last case n is the size needed, not the length read.
std::wstring env(const wchar_t* name) {
    wchar_t buf[32768];
    DWORD n = GetEnvironmentVariableW(name, buf, 32768);
    return n && n < 32768 ? std::wstring(buf, n) : std::wstring();
}

// Adds a backslash only when one is missing. If LOCALAPPDATA is unset the result is the relative
// "Kelvo".
std::wstring default_dir() {
    std::wstring base = env(L"LOCALAPPDATA");
    if (!base.empty() && base.back() != L'\\') base += L'\\';
    return base + L"Kelvo";
}

std::wstring temp_dir() {
    wchar_t buf[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, buf);
    return std::wstring(buf, n);
}

// Reads the whole file in 64 KiB pieces. Sharing read, write and delete lets a file another
// process holds open still be read. Returns false only when opening fails; a read error partway
// returns true with the bytes read so far.
bool read_file(const std::wstring& path, std::string* data) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    data->clear();
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got) data->append(buf, got);
    CloseHandle(h);
    return true;
}

// Creates or truncates the file. Returns true only when one WriteFile call wrote every byte.
bool write_file(const std::wstring& path, const std::string& data) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    BOOL ok = WriteFile(h, data.data(), (DWORD)data.size(), &put, nullptr);
    CloseHandle(h);
    return ok && put == data.size();
}

// True for any path whose attributes can be read, whether file or directory.
bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Lists entry names sorted, without "." and "..". A missing directory yields an empty list.
std::vector<std::wstring> names_in(const std::wstring& dir) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        std::wstring n = fd.cFileName;
        if (n != L"." && n != L"..") names.push_back(n);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    std::sort(names.begin(), names.end());
    return names;
}

// Reads a file lying beside the test executable; a missing file gives an empty string.
std::string payload(const wchar_t* name) {
    std::string data;
    read_file(beside_me(name), &data);
    return data;
}

// Reads the raw value bytes as UTF-16 and cuts them at the first NUL; an odd trailing byte is
// dropped by the integer division.
std::wstring reg_value::text() const {
    std::wstring w(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
    size_t nul = w.find(L'\0');
    if (nul != std::wstring::npos) w.resize(nul);
    return w;
}

// Queries twice, first for the size and then for the data. found is set only when both calls
// succeed. The second resize trims to the bytes actually returned.
reg_value reg_get(HKEY root, const wchar_t* key, const wchar_t* name) {
    reg_value v;
    HKEY h;
    if (RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE, &h) != ERROR_SUCCESS) return v;
    DWORD bytes = 0;
    if (RegQueryValueExW(h, name, nullptr, &v.type, nullptr, &bytes) == ERROR_SUCCESS) {
        v.data.resize(bytes);
        if (RegQueryValueExW(h, name, nullptr, &v.type, v.data.data(), &bytes) == ERROR_SUCCESS) {
            v.data.resize(bytes);
            v.found = true;
        }
    }
    RegCloseKey(h);
    return v;
}

// Creates the key path if it is missing, then writes the value.
bool reg_set(HKEY root, const wchar_t* key, const wchar_t* name, DWORD type, const void* data,
             DWORD bytes) {
    HKEY h;
    if (RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr) != ERROR_SUCCESS)
        return false;
    bool ok = RegSetValueExW(h, name, 0, type, static_cast<const BYTE*>(data), bytes) == ERROR_SUCCESS;
    RegCloseKey(h);
    return ok;
}

bool reg_set_text(HKEY root, const wchar_t* key, const wchar_t* name, DWORD type,
                  const std::wstring& text) {
    // The size counts the terminating NUL: "abc" is 4 wide characters, so 8 bytes.
    return reg_set(root, key, name, type, text.c_str(), (DWORD)((text.size() + 1) * sizeof(wchar_t)));
}

// A missing key or value is ignored.
void reg_delete_value(HKEY root, const wchar_t* key, const wchar_t* name) {
    HKEY h;
    if (RegOpenKeyExW(root, key, 0, KEY_SET_VALUE, &h) != ERROR_SUCCESS) return;
    RegDeleteValueW(h, name);
    RegCloseKey(h);
}

void reg_delete_tree(HKEY root, const wchar_t* key) { RegDeleteTreeW(root, key); }

bool key_exists(HKEY root, const wchar_t* key) {
    HKEY h;
    if (RegOpenKeyExW(root, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);
    return true;
}

// The port can be set at build time through KELVO_TEST_PORT; otherwise this fixed value is used.
int test_port() {
#ifdef KELVO_TEST_PORT
    return KELVO_TEST_PORT;
#else
    return 47615;
#endif
}

namespace {

// Gives the reason phrase for the status line; statuses not listed get the generic "Status".
const char* reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

void set_nonblocking(SOCKET s) {
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
}

// Waits up to ms for s to become readable (write false) or writable; 1 ready,
// 0 not yet, -1 error. A connection attempt that failed shows in the
// exception set (Windows reports it there, not as writable): -1 too.
int ready(SOCKET s, bool write, DWORD ms) {
    fd_set set, failed;
    FD_ZERO(&set);
    FD_SET(s, &set);
    FD_ZERO(&failed);
    FD_SET(s, &failed);
    // Splits ms into seconds and microseconds: 1500 ms becomes 1 s and 500000 µs.
    timeval tv = {static_cast<long>(ms / 1000), static_cast<long>(ms % 1000) * 1000};
    // Winsock ignores the first argument of select.
    int r = select(0, write ? nullptr : &set, write ? &set : nullptr, &failed, &tv);
    if (r < 0 || FD_ISSET(s, &failed)) return -1;
    return r > 0 ? 1 : 0;
}

// A graceful close: the peer reads every byte sent and then the end.
void close_gracefully(SOCKET c) {
    shutdown(c, SD_SEND);
    closesocket(c);
}

}  // namespace

// Winsock is started once for the process and never cleaned up: a server
// going must not take the sockets of the test that used it along.
void net_up() {
    // The static local's initializer runs once, thread-safely; its result is kept only to force
    // that single run.
    static bool up = [] {
        WSADATA wsa;
        return WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
    }();
    (void)up;
}

SOCKET connect_within(int port, DWORD wait_ms) {
    net_up();
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return s;
    set_nonblocking(s);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<u_short>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // WSAEWOULDBLOCK means the attempt is in progress; its outcome is checked below.
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 &&
        WSAGetLastError() != WSAEWOULDBLOCK) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    // Writable means connected; a refusal shows as an error on the socket.
    int err = 0, len = sizeof err;
    if (ready(s, true, wait_ms) != 1 ||
        getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0 || err != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

// A socket listening on 127.0.0.1:port (0: any free port) with the given
// backlog, and the port it got; INVALID_SOCKET when that fails.
static SOCKET listen_on(int port, int backlog, int* got_port) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return s;
    BOOL yes = TRUE;
    // Lets the bind succeed on a port that other sockets still hold.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<u_short>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof addr;
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, backlog) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    *got_port = ntohs(addr.sin_port);
    return s;
}

// The stop event is manual-reset, so once it is set every thread waiting on it sees it. If the
// event or the listening socket fails, the constructor returns without starting an acceptor
// thread.
http_server::http_server(int port) {
    net_up();
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!stop_) return;
    sock_ = listen_on(port, 64, &port_);
    if (sock_ == INVALID_SOCKET) return;
    set_nonblocking(sock_);
    // accepting_ is set before the thread starts, so its loop does not exit at once.
    accepting_ = 1;
    acceptor_ = std::thread([this] { accept_loop(); });
}

// Setting the stop event first makes workers in delays, holds and sends give up. Stopping the
// acceptor next means no worker is added after the swap. The workers are joined outside the mutex
// because they lock it themselves.
http_server::~http_server() {
    if (stop_) SetEvent(stop_);
    stop_listening();
    // Every connection thread sees the stop within one poll and closes its socket.
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        workers.swap(workers_);
    }
    for (auto& t : workers) t.join();
    if (stop_) CloseHandle(stop_);
}

// Clearing accepting_ ends the accept loop within one 50 ms poll. The thread is joined before the
// socket is closed, so it never touches a closed handle.
void http_server::stop_listening() {
    InterlockedExchange(&accepting_, 0);
    if (acceptor_.joinable()) acceptor_.join();
    if (sock_ != INVALID_SOCKET) {
        closesocket(sock_);
        sock_ = INVALID_SOCKET;
    }
}

// Replaces any earlier route for the same path. Paths match the request target exactly, query
// string included.
void http_server::set(const std::string& path, const http_reply& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[path] = reply;
}

// Clears routes and every record, but not the count of accepted connections.
void http_server::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    routes_.clear();
    hits_.clear();
    requests_.clear();
    answered_.clear();
}

// Returns 0 for a path never requested.
int http_server::hits(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = hits_.find(path);
    return it == hits_.end() ? 0 : it->second;
}

// Returns the last request head stored for path, or an empty string if there is none.
std::string http_server::request(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = requests_.find(path);
    return it == requests_.end() ? std::string() : it->second;
}

// Gives the tick count taken just before the reply head was sent, or 0 if path was never answered.
ULONGLONG http_server::answered_at(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = answered_.find(path);
    return it == answered_.end() ? 0 : it->second;
}

int http_server::connections() {
    std::lock_guard<std::mutex> lock(mutex_);
    return accepted_;
}

// Returns true once the stop event is set, waiting up to wait_ms for it.
bool http_server::stopping(DWORD wait_ms) const {
    return WaitForSingleObject(stop_, wait_ms) == WAIT_OBJECT_0;
}

// Polls in 50 ms steps so the stop and accepting_ flags are rechecked often. Each accepted
// connection is counted and gets its own thread under the mutex.
void http_server::accept_loop() {
    while (accepting_ && !stopping()) {
        if (ready(sock_, false, 50) != 1) continue;
        SOCKET c = accept(sock_, nullptr, nullptr);
        if (c == INVALID_SOCKET) continue;
        set_nonblocking(c);
        std::lock_guard<std::mutex> lock(mutex_);
        ++accepted_;
        workers_.emplace_back([this, c] { serve_connection(c); });
    }
}

// Sends every byte unless the server stops or the peer goes first.
bool http_server::send_all(SOCKET c, const char* data, size_t len) const {
    while (len > 0) {
        if (stopping()) return false;
        int r = ready(c, true, 50);
        if (r < 0) return false;
        if (r == 0) continue;
        int n = send(c, data, static_cast<int>(std::min<size_t>(len, 1 << 16)), 0);
        if (n == SOCKET_ERROR) {
            if (WSAGetLastError() == WSAEWOULDBLOCK) continue;
            return false;
        }
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// Keeps the connection open and silent until the server stops or the peer closes.
void http_server::hold(SOCKET c) const {
    char buf[4096];
    while (!stopping()) {
        int r = ready(c, false, 50);
        if (r < 0) return;
        if (r == 0) continue;
        int n = recv(c, buf, sizeof buf, 0);
        if (n == 0 || (n == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK)) return;
    }
}

// Peeks until the head's blank line arrives or the 8192-byte buffer fills; in the full case the
// head is taken as those first 8192 bytes.
void http_server::serve_connection(SOCKET c) {
    // The request is only peeked at until its route is known: a reset is made
    // by closing with the request still unread, which makes the system send a
    // reset (Wine does not turn a zero linger time into one).
    std::string req;
    char buf[8192];
    for (;;) {
        if (stopping()) {
            closesocket(c);
            return;
        }
        int r = ready(c, false, 50);
        if (r == 0) continue;
        // A readiness error counts as a failed read, and the connection is closed without an
        // answer.
        int n = r < 0 ? -1 : recv(c, buf, sizeof buf, MSG_PEEK);
        if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) continue;
        if (n <= 0) {
            closesocket(c);
            return;
        }
        req.assign(buf, n);
        if (req.find("\r\n\r\n") != std::string::npos || n == sizeof buf) break;
        Sleep(5);  // the rest of the head is still on its way
    }
    size_t head_end = req.find("\r\n\r\n");
    // Trims the head to end at its blank line, dropping any body bytes that came along with it.
    if (head_end != std::string::npos) req.resize(head_end + 4);
    std::string path;
    // The path is the text between the first two spaces of the request line: "GET
    // /dl/2.16/kelvo.exe HTTP/1.1" gives "/dl/2.16/kelvo.exe". A line without a second space gives
    // an empty path.
    size_t sp = req.find(' ');
    if (sp != std::string::npos) {
        size_t sp2 = req.find(' ', sp + 1);
        if (sp2 != std::string::npos) path = req.substr(sp + 1, sp2 - sp - 1);
    }
    http_reply reply;
    bool found;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Every request is counted and its head stored, routed or not, so hits() also shows
        // requests to unknown paths.
        ++hits_[path];
        requests_[path] = req;
        auto it = routes_.find(path);
        found = it != routes_.end();
        if (found) reply = it->second;
    }
    // Consumes exactly the peeked head; reset mode leaves it unread so the close sends a reset.
    if (reply.how != serve::reset) recv(c, buf, static_cast<int>(req.size()), 0);
    // An unrouted path is answered with a 404 and a short HTML body.
    if (!found) {
        reply.status = 404;
        reply.content_type = "text/html";
        reply.body = "<html><body><h1>404 Not Found</h1></body></html>";
    }
    // A stop during the delay closes the connection without an answer.
    if (reply.delay_ms > 0 && stopping(static_cast<DWORD>(reply.delay_ms))) {
        closesocket(c);
        return;
    }
    if (reply.how == serve::silent) {
        hold(c);
        closesocket(c);
        return;
    }

    // Chunked modes send Transfer-Encoding. Otherwise Content-Length is sent when declared, or for
    // cut and reset so the client expects more than it gets. Without either, the body ends at the
    // close.
    const bool chunked = reply.how == serve::chunked || reply.how == serve::chunked_cut;
    const bool length = reply.declare_length || reply.how == serve::cut || reply.how == serve::reset;
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) +
                       "\r\nContent-Type: " + reply.content_type;
    if (chunked) head += "\r\nTransfer-Encoding: chunked";
    else if (length) head += "\r\nContent-Length: " + std::to_string(reply.body.size());
    if (!reply.location.empty()) head += "\r\nLocation: " + reply.location;
    head += "\r\nCache-Control: no-store, no-cache\r\nPragma: no-cache\r\nExpires: 0"
            "\r\nConnection: close\r\n\r\n";
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The answer time is recorded before the head is sent.
        answered_[path] = GetTickCount64();
    }
    if (!send_all(c, head.data(), head.size())) {
        closesocket(c);
        return;
    }

    const std::string& body = reply.body;
    // cut is clamped to the body: a cut of 100 on a 40-byte body sends all 40.
    const size_t part = std::min(reply.cut, body.size());
    switch (reply.how) {
    case serve::whole:
        if (send_all(c, body.data(), body.size())) close_gracefully(c);
        else closesocket(c);
        return;
    case serve::stall:
        // Sends the part, then stays open and silent until the peer or the server stops.
        if (send_all(c, body.data(), part)) hold(c);
        closesocket(c);
        return;
    case serve::trickle:
        // Sends one byte per pace_ms wait; a stop during any wait ends the reply early.
        for (size_t i = 0; i < body.size(); ++i)
            if (stopping(static_cast<DWORD>(reply.pace_ms)) || !send_all(c, &body[i], 1)) {
                closesocket(c);
                return;
            }
        close_gracefully(c);
        return;
    case serve::cut:
        // With the full length declared, sending only part and then closing gracefully leaves the
        // body short.
        if (send_all(c, body.data(), part)) close_gracefully(c);
        else closesocket(c);
        return;
    case serve::chunked:
    case serve::chunked_cut: {
        const size_t end = reply.how == serve::chunked ? body.size() : part;
        std::string chunks;
        // Sends 1000-byte chunks, each after its size in lowercase hex: a 2500-byte body gives
        // 3e8, 3e8 and 1f4. chunked_cut sends only the chunks covering part and no final zero
        // chunk.
        for (size_t at = 0; at < end; at += 1000) {
            size_t n = std::min<size_t>(1000, end - at);
            char size[16];
            snprintf(size, sizeof size, "%lx\r\n", static_cast<unsigned long>(n));
            chunks += size;
            chunks.append(body, at, n);
            chunks += "\r\n";
        }
        if (reply.how == serve::chunked) chunks += "0\r\n\r\n";
        if (send_all(c, chunks.data(), chunks.size())) close_gracefully(c);
        else closesocket(c);
        return;
    }
    case serve::reset: {
        if (send_all(c, body.data(), part)) stopping(300);  // let the part arrive first
        // A zero linger time asks for a reset on Windows; the unread request makes one here.
        linger hard = {1, 0};
        setsockopt(c, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
        closesocket(c);
        return;
    }
    case serve::silent:
        break;
    }
    closesocket(c);
}

// With a backlog of 1, it connects up to 16 times at 500 ms each without accepting, then tries a
// 1500 ms probe. full_ holds only when the probe fails and at least one filler connected.
full_listener::full_listener(int port) {
    net_up();
    sock_ = listen_on(port, 1, &port_);
    if (sock_ == INVALID_SOCKET) return;
    // Connections complete, without an accept, until the queue is full.
    for (int i = 0; i < 16; ++i) {
        SOCKET s = connect_within(port_, 500);
        if (s == INVALID_SOCKET) break;
        fillers_.push_back(s);
    }
    SOCKET probe = connect_within(port_, 1500);
    full_ = probe == INVALID_SOCKET && !fillers_.empty();
    if (probe != INVALID_SOCKET) closesocket(probe);
}

// Closing the fillers and the listener frees the port.
full_listener::~full_listener() {
    for (SOCKET s : fillers_) closesocket(s);
    if (sock_ != INVALID_SOCKET) closesocket(sock_);
}

// The moved-from object is left with zeroed handles, so its destructor does nothing.
process::process(process&& other) noexcept : pi_(other.pi_) { other.pi_ = {}; }

// Any child this object already held is killed before the other's handles are taken over.
process& process::operator=(process&& other) noexcept {
    if (this != &other) {
        kill();
        pi_ = other.pi_;
        other.pi_ = {};
    }
    return *this;
}

process::~process() { kill(); }

// Returns 0xFFFFFFFF both when there is no process and when the wait times out; otherwise the exit
// code.
DWORD process::wait(DWORD timeout_ms) {
    DWORD code = 0xFFFFFFFF;
    if (!pi_.hProcess || WaitForSingleObject(pi_.hProcess, timeout_ms) != WAIT_OBJECT_0) return code;
    GetExitCodeProcess(pi_.hProcess, &code);
    return code;
}

// Terminates the child only if it is still running and waits up to 5 s for it. Handles are closed
// and zeroed, so a second call does nothing.
void process::kill() {
    if (pi_.hProcess) {
        if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(pi_.hProcess, 0xDEAD);
            WaitForSingleObject(pi_.hProcess, 5000);
        }
        CloseHandle(pi_.hProcess);
    }
    if (pi_.hThread) CloseHandle(pi_.hThread);
    pi_ = {};
}

// Unlike run, nothing is inherited and the standard handles are not redirected. It uses the same
// single retry on error 1359. On failure the returned process has zeroed handles, so its wait
// returns 0xFFFFFFFF.
process start(const std::wstring& exe, const std::wstring& args, const env_changes& env) {
    process p;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    std::wstring cmd = L"\"" + exe + L"\"" + (args.empty() ? L"" : L" " + args);
    std::vector<wchar_t> cmdbuf(cmd.begin(), cmd.end());
    cmdbuf.push_back(0);
    std::vector<wchar_t> block;
    if (!env.empty()) block = make_env_block(env);
    BOOL ok = FALSE;
    for (int attempt = 0; attempt < 2 && !ok; ++attempt) {
        ok = CreateProcessW(exe.c_str(), cmdbuf.data(), nullptr, nullptr, FALSE,
                            CREATE_UNICODE_ENVIRONMENT, block.empty() ? nullptr : block.data(),
                            nullptr, &si, &p.pi_);
        if (!ok && GetLastError() != 1359) break;
        if (!ok) Sleep(200);
    }
    if (!ok) p.pi_ = {};
    return p;
}

namespace {
struct window_query {
    DWORD pid;
    const wchar_t* cls;
    HWND except;
    HWND found;
};
// Matches the first visible top-level window of pid that is not except and whose class equals cls
// exactly, case included, or has any class when cls is null. Returning FALSE stops the
// enumeration.
BOOL CALLBACK match_window(HWND hwnd, LPARAM lp) {
    auto* q = reinterpret_cast<window_query*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != q->pid || hwnd == q->except || !IsWindowVisible(hwnd)) return TRUE;
    wchar_t cls[256] = L"";
    GetClassNameW(hwnd, cls, 256);
    if (q->cls && wcscmp(cls, q->cls) != 0) return TRUE;
    q->found = hwnd;
    return FALSE;
}
}  // namespace

HWND find_window(DWORD pid, const wchar_t* cls, HWND except) {
    window_query q = {pid, cls, except, nullptr};
    EnumWindows(match_window, reinterpret_cast<LPARAM>(&q));
    return q.found;
}

// Polls every 2 ms until a match appears or the timeout passes; a timeout of 0 checks once, and it
// returns nullptr when nothing is found.
HWND wait_window(DWORD pid, const wchar_t* cls, DWORD timeout_ms, HWND except) {
    ULONGLONG end = GetTickCount64() + timeout_ms;
    for (;;) {
        HWND h = find_window(pid, cls, except);
        if (h || GetTickCount64() >= end) return h;
        Sleep(2);
    }
}

// Asks for per-monitor V2 and falls back to V1. The result reports whether this thread ended up
// per-monitor aware, whichever call took.
bool per_monitor_aware() {
    if (!SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
        SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
    return GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()) ==
           DPI_AWARENESS_PER_MONITOR_AWARE;
}

// rect is in screen coordinates. An empty rectangle or a failed blit gives an empty image.
image capture_screen(const RECT& rect) {
    image img;
    int w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (w <= 0 || h <= 0) return img;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;  // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bmp && mem) {
        HGDIOBJ old = SelectObject(mem, bmp);
        if (BitBlt(mem, 0, 0, w, h, screen, rect.left, rect.top, SRCCOPY)) {
            // Flushing GDI makes sure the blit has finished before the DIB bits are read.
            GdiFlush();
            img.width = w;
            img.height = h;
            img.px.resize(size_t(w) * h);
            const DWORD* src = static_cast<const DWORD*>(bits);
            for (size_t i = 0; i < img.px.size(); ++i)  // DIB order is 0x00RRGGBB
                img.px[i] = RGB((src[i] >> 16) & 0xFF, (src[i] >> 8) & 0xFF, src[i] & 0xFF);
        }
        SelectObject(mem, old);
    }
    if (bmp) DeleteObject(bmp);
    if (mem) DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return img;
}

// Writes a bottom-up 24-bit BMP in blue-green-red order, each row padded to 4 bytes: a width of 5
// takes 15 bytes and is padded to 16. Returns false for an empty image.
bool write_bmp(const std::wstring& path, const image& img) {
    if (img.width <= 0 || img.height <= 0) return false;
    int stride = (img.width * 3 + 3) & ~3;
    std::string data(size_t(stride) * img.height, '\0');
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            COLORREF c = img.at(x, y);
            char* p = &data[size_t(img.height - 1 - y) * stride + size_t(x) * 3];
            p[0] = char(GetBValue(c));
            p[1] = char(GetGValue(c));
            p[2] = char(GetRValue(c));
        }
    BITMAPFILEHEADER fh = {};
    BITMAPINFOHEADER ih = {};
    // Sets the BMP file signature; the pixel data starts right after the two headers.
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof fh + sizeof ih;
    fh.bfSize = DWORD(fh.bfOffBits + data.size());
    ih.biSize = sizeof ih;
    ih.biWidth = img.width;
    ih.biHeight = img.height;
    ih.biPlanes = 1;
    ih.biBitCount = 24;
    ih.biSizeImage = DWORD(data.size());
    std::string all(reinterpret_cast<const char*>(&fh), sizeof fh);
    all.append(reinterpret_cast<const char*>(&ih), sizeof ih);
    all += data;
    return write_file(path, all);
}

}  // namespace harness
