// What Tervalo's setup program and its uninstaller do through this helper, because NSIS's own
// commands cannot do it safely:
//
//   tervalo-setup-helper add-to-path FOLDER
//   tervalo-setup-helper remove-from-path FOLDER [created]
//   tervalo-setup-helper remove-after-exit FILE
//
// The user's PATH (HKCU\Environment, value Path) is read and written whole through the registry
// API: NSIS's strings end at 1,024 characters, and a longer PATH read through them comes back
// empty or cut short. Its type, REG_EXPAND_SZ or REG_SZ, is kept. add-to-path appends FOLDER
// unless PATH names it already; remove-from-path takes out the last entry that is exactly FOLDER
// and the separator that add-to-path put with it, so that PATH is again as it was, byte for byte,
// plus whatever the user changed meanwhile; "created" deletes the value once it is empty, when
// add-to-path made it. Both tell running programs that the environment changed.
//
// remove-after-exit: NSIS runs an uninstaller from a copy of itself in %TEMP%, which only a
// restart would remove, and only where the uninstaller had an administrator's rights to ask for
// it. Once the program that started this helper (the copy) has ended, FILE and then its folder,
// if empty, are deleted by a hidden cmd.exe, the one program that is sure to be there and is no
// file of ours: it waits on a pipe whose only writing end this helper hands to its parent, so
// that the pipe ends when the parent does. NSIS's request for the restart is taken back.
//
// A Windows (not console) program, so that no console window shows when setup runs it.

// windows.h first: the other Windows headers take their types from it. Without its min and max
// macros, which would stand in for std::min.
// clang-format off
#define NOMINMAX
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>
// clang-format on

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace {

// What the helper ends with; the setup program reads it.
enum Outcome : int {
    done = 0,            // PATH changed, cmd.exe started
    added_new_value = 1, // add-to-path: PATH had no value, this one was made
    nothing_to_do = 2,   // the entry was there already, or is not there to remove
    unreadable = 3,      // PATH is no text value or could not be read: left as it was
    unwritable = 4,      // PATH could not be written: left as it was
    failed = 5,          // remove-after-exit could not start its cleaner
    usage = 64,          // no such command
};

const wchar_t* const environment_key = L"Environment";
const wchar_t* const path_value = L"Path";

struct UserPath {
    std::wstring text;
    DWORD type = REG_EXPAND_SZ;
    bool exists = false;
};

// A registry value as stored, whatever its length, NULs included.
struct StoredValue {
    std::wstring data;
    DWORD type = REG_NONE;
};

// The value `name` of `key`: none where there is no such value; an error where the registry
// refuses it.
std::optional<StoredValue> read_value(HKEY key, const wchar_t* name, LSTATUS& status) {
    DWORD bytes = 4096;
    for (;;) {
        std::wstring buffer(bytes / sizeof(wchar_t) + 1, L'\0');
        DWORD type = REG_NONE;
        DWORD size = bytes;
        status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                                  &size);
        if (status == ERROR_MORE_DATA) {
            bytes = size;
            continue;
        }
        if (status != ERROR_SUCCESS)
            return std::nullopt;
        buffer.resize(size / sizeof(wchar_t));
        return StoredValue{buffer, type};
    }
}

// PATH as stored, without expanding the variables in it; none when it is no text value or the
// registry refuses it.
std::optional<UserPath> read_user_path(HKEY key) {
    LSTATUS status = ERROR_SUCCESS;
    std::optional<StoredValue> stored = read_value(key, path_value, status);
    if (status == ERROR_FILE_NOT_FOUND)
        return UserPath{};
    if (!stored || (stored->type != REG_SZ && stored->type != REG_EXPAND_SZ))
        return std::nullopt;
    // The stored text ends at its first NUL, or at the end of the data if it has none.
    if (const auto end = stored->data.find(L'\0'); end != std::wstring::npos)
        stored->data.resize(end);
    return UserPath{stored->data, stored->type, true};
}

bool write_user_path(HKEY key, const UserPath& path) {
    const auto bytes = DWORD((path.text.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(key, path_value, 0, path.type,
                          reinterpret_cast<const BYTE*>(path.text.c_str()), bytes) == ERROR_SUCCESS;
}

// Explorer, and the programs it starts from now on, read the new environment.
void announce_environment_change() {
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0,
                        reinterpret_cast<LPARAM>(environment_key), SMTO_ABORTIFHUNG, 5000, nullptr);
}

bool same_text(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), int(a.size()), b.data(), int(b.size()), TRUE) ==
           CSTR_EQUAL;
}

std::wstring_view without_trailing_backslash(std::wstring_view folder) {
    while (folder.size() > 1 && folder.back() == L'\\')
        folder.remove_suffix(1);
    return folder;
}

std::wstring expanded(const std::wstring& text) {
    const DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    if (needed == 0)
        return text;
    std::wstring result(needed, L'\0');
    const DWORD written = ExpandEnvironmentStringsW(text.c_str(), result.data(), needed);
    if (written == 0 || written > needed)
        return text;
    result.resize(written - 1);
    return result;
}

// Whether `entry` of PATH names `folder`, as written or once its variables are expanded.
bool names_folder(const std::wstring& entry, std::wstring_view folder) {
    folder = without_trailing_backslash(folder);
    return same_text(without_trailing_backslash(entry), folder) ||
           same_text(without_trailing_backslash(expanded(entry)), folder);
}

// The entries of `text` as [start, end) ranges, in order, empty ones included.
template <typename Visit> void for_each_entry(const std::wstring& text, Visit visit) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(text.find(L';', start), text.size());
        visit(start, end);
        if (end == text.size())
            return;
        start = end + 1;
    }
}

Outcome add_to_path(const std::wstring& folder) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, environment_key, 0, nullptr, 0,
                        KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return unreadable;
    const std::optional<UserPath> read = read_user_path(key);
    Outcome outcome = unreadable;
    if (read) {
        bool present = false;
        for_each_entry(read->text, [&](std::size_t start, std::size_t end) {
            present = present || names_folder(read->text.substr(start, end - start), folder);
        });
        // A PATH that ends with a separator keeps ending with one, so that the separator that
        // goes with the entry is always the one after it, unless it is the last entry.
        UserPath path = *read;
        if (path.text.empty())
            path.text = folder;
        else if (path.text.back() == L';')
            path.text += folder + L';';
        else
            path.text += L';' + folder;
        if (present)
            outcome = nothing_to_do;
        else if (!write_user_path(key, path))
            outcome = unwritable;
        else
            outcome = read->exists ? done : added_new_value;
    }
    RegCloseKey(key);
    if (outcome == done || outcome == added_new_value)
        announce_environment_change();
    return outcome;
}

Outcome remove_from_path(const std::wstring& folder, bool created) {
    HKEY key = nullptr;
    const LSTATUS opened =
        RegOpenKeyExW(HKEY_CURRENT_USER, environment_key, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key);
    if (opened == ERROR_FILE_NOT_FOUND)
        return nothing_to_do;
    if (opened != ERROR_SUCCESS)
        return unreadable;
    const std::optional<UserPath> read = read_user_path(key);
    Outcome outcome = unreadable;
    if (read) {
        // The last entry that is the folder as add-to-path wrote it: the user may have put the
        // same folder earlier in PATH by hand.
        std::optional<std::pair<std::size_t, std::size_t>> found;
        for_each_entry(read->text, [&](std::size_t start, std::size_t end) {
            if (same_text(std::wstring_view(read->text).substr(start, end - start), folder))
                found = {start, end};
        });
        UserPath path = *read;
        if (found) {
            auto [start, end] = *found;
            if (end < path.text.size())
                ++end;
            else if (start > 0)
                --start;
            path.text.erase(start, end - start);
        }
        if (!found)
            outcome = nothing_to_do;
        else if (path.text.empty() && created)
            outcome = RegDeleteValueW(key, path_value) == ERROR_SUCCESS ? done : unwritable;
        else
            outcome = write_user_path(key, path) ? done : unwritable;
    }
    RegCloseKey(key);
    if (outcome == done)
        announce_environment_change();
    return outcome;
}

// The process that started this one; none when it has ended already.
HANDLE open_parent(DWORD access) {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return nullptr;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    DWORD parent = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == GetCurrentProcessId()) {
            parent = entry.th32ParentProcessID;
            break;
        }
    }
    CloseHandle(snapshot);
    return parent == 0 ? nullptr : OpenProcess(access, FALSE, parent);
}

// Where NSIS, started with an administrator's rights, asked Windows to delete the uninstaller's
// copy and its folder at the next restart: pairs of a file and what it becomes, an empty name
// for a deletion, each ended by a NUL, the list by one more.
const wchar_t* const session_manager_key = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const wchar_t* const pending_value = L"PendingFileRenameOperations";

// The text that starts at `at` in `data`, up to its NUL; `at` moves past that NUL.
std::wstring_view next_string(const std::wstring& data, std::size_t& at) {
    const std::size_t end = std::min(data.find(L'\0', at), data.size());
    const std::wstring_view text(data.data() + at, end - at);
    at = std::min(end + 1, data.size());
    return text;
}

// Takes those requests for `file` and `folder` back, as they are removed now: they would stay in
// the registry until the next restart. Without the rights to change the list, NSIS could not
// have added to it either.
void withdraw_removal_at_restart(const std::wstring& file, const std::wstring& folder) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, session_manager_key, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                      &key) != ERROR_SUCCESS)
        return;
    LSTATUS status = ERROR_SUCCESS;
    const std::optional<StoredValue> stored = read_value(key, pending_value, status);
    if (stored && stored->type == REG_MULTI_SZ) {
        std::wstring kept;
        bool withdrawn = false;
        for (std::size_t at = 0;;) {
            const std::wstring_view source = next_string(stored->data, at);
            if (source.empty())
                break;
            const std::wstring_view target = next_string(stored->data, at);
            if (target.empty() &&
                (same_text(source, L"\\??\\" + file) || same_text(source, L"\\??\\" + folder)))
                withdrawn = true;
            else
                kept.append(source).append(1, L'\0').append(target).append(1, L'\0');
        }
        if (withdrawn && kept.empty())
            RegDeleteValueW(key, pending_value);
        else if (withdrawn)
            RegSetValueExW(key, pending_value, 0, REG_MULTI_SZ,
                           reinterpret_cast<const BYTE*>(kept.c_str()),
                           DWORD((kept.size() + 1) * sizeof(wchar_t)));
    }
    RegCloseKey(key);
}

Outcome remove_after_exit(const std::wstring& file) {
    const std::size_t slash = file.find_last_of(L'\\');
    if (slash == std::wstring::npos || slash == 0)
        return usage;
    const HANDLE parent = open_parent(PROCESS_DUP_HANDLE);
    if (!parent)
        return failed;

    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherited, 0)) {
        CloseHandle(parent);
        return failed;
    }
    SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0);

    // The names reach cmd.exe through its environment and stand in quotes there, so that no
    // character of theirs is read as part of a command. "set /p" returns once the pipe ends.
    // Windows may hold on to a program's file for a moment after the program has ended, so
    // what is still there then is tried again a little later (ping is cmd's only pause).
    SetEnvironmentVariableW(L"TERVALO_LEFTOVER", file.c_str());
    SetEnvironmentVariableW(L"TERVALO_LEFTOVER_FOLDER", file.substr(0, slash).c_str());
    std::wstring system(MAX_PATH, L'\0');
    system.resize(GetSystemDirectoryW(system.data(), MAX_PATH));
    const std::wstring cmd = system + L"\\cmd.exe";
    const std::wstring remove =
        L" & del /f /q \"%TERVALO_LEFTOVER%\" & rd \"%TERVALO_LEFTOVER_FOLDER%\"";
    std::wstring command = L"\"" + cmd + L"\" /d /q /c \"set /p _=" + remove +
                           L" & ping -n 3 127.0.0.1" + remove + L"\"";

    const HANDLE nothing =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherited, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = read_end;
    startup.hStdOutput = nothing;
    startup.hStdError = nothing;
    PROCESS_INFORMATION started{};
    const bool cleaner =
        CreateProcessW(cmd.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                       nullptr, system.c_str(), &startup, &started);
    if (nothing != INVALID_HANDLE_VALUE)
        CloseHandle(nothing);
    CloseHandle(read_end);
    Outcome outcome = failed;
    if (cleaner) {
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
        // From here on only the parent holds the pipe's writing end.
        HANDLE in_parent = nullptr;
        if (DuplicateHandle(GetCurrentProcess(), write_end, parent, &in_parent, 0, FALSE,
                            DUPLICATE_SAME_ACCESS))
            outcome = done;
    }
    CloseHandle(write_end);
    CloseHandle(parent);
    if (outcome == done)
        withdraw_removal_at_restart(file, file.substr(0, slash));
    return outcome;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    int count = 0;
    LPWSTR* const arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments)
        return usage;
    const std::wstring command = count > 1 ? arguments[1] : L"";
    const std::wstring operand = count > 2 ? arguments[2] : L"";
    const bool created = count > 3 && std::wstring_view(arguments[3]) == L"created";
    LocalFree(arguments);
    if (operand.empty())
        return usage;
    if (command == L"add-to-path")
        return add_to_path(operand);
    if (command == L"remove-from-path")
        return remove_from_path(operand, created);
    if (command == L"remove-after-exit")
        return remove_after_exit(operand);
    return usage;
}
