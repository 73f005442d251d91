// Run under Windows (or wine) by the cross stage: quorvel.exe given names
// that only UTF-16 can hold must reach the file of that name and no other.
// A lone surrogate is turned into U+FFFD by the system's own conversion, so
// a file named with U+FFFD stands beside it, and must stay as it was.
//
// name_check QUORVEL_EXE, run in a folder holding in.txt; prints one line per
// failed check and exits 1 if there was one.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

int failures = 0;

void check(bool ok, const char* what) {
    if (!ok) {
        std::printf("name_check: %s\n", what);
        ++failures;
    }
}

bool write_file(const std::wstring& name, const std::string& bytes) {
    const HANDLE file = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                      nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const BOOL ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
    return ok && written == bytes.size();
}

// The file's bytes, or "(none)" when it cannot be opened.
std::string read_file(const std::wstring& name) {
    const HANDLE file = ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return "(none)";
    }
    std::string bytes;
    char block[65536];
    DWORD got = 0;
    while (::ReadFile(file, block, sizeof block, &got, nullptr) && got > 0) {
        bytes.append(block, got);
    }
    ::CloseHandle(file);
    return bytes;
}

// Runs the command line with standard output and standard error in files;
// returns the exit status, or -1 when it cannot start.
int run(const std::wstring& command_line) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE out = ::CreateFileW(L"run.out", GENERIC_WRITE, 0, &inherit, CREATE_ALWAYS, 0, nullptr);
    const HANDLE err = ::CreateFileW(L"run.err", GENERIC_WRITE, 0, &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    std::wstring line = command_line;
    const BOOL started =
        ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    ::CloseHandle(out);
    ::CloseHandle(err);
    if (!started) {
        return -1;
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    ::GetExitCodeProcess(process.hProcess, &status);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    return static_cast<int>(status);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::printf("usage: name_check QUORVEL_EXE\n");
        return 2;
    }
    const std::wstring program = std::wstring(L"\"") + argv[1] + L"\"";
    const std::wstring lone = L"out\xd800.zvo";
    const std::wstring replaced = L"out\xfffd.zvo";
    const std::string unrelated = "an unrelated file";
    check(write_file(replaced, unrelated), "cannot create the file named with U+FFFD");
    // Whether this file system takes the name at all: NTFS does, wine's
    // mapping to Unix names does not.
    const bool takes_lone = write_file(lone, "");

    const int status = run(program + L" in.txt " + lone + L" 2 18");
    check(read_file(replaced) == unrelated, "the file named with U+FFFD was changed");
    if (takes_lone) {
        check(status == 0, "the conversion to the lone surrogate's name did not exit 0");
        const std::string records = read_file(lone);
        check(!records.empty() && records.size() % 60 == 0, "the lone surrogate's file holds no records");
    } else {
        // The name is echoed with the surrogate's own three bytes escaped.
        check(status == 2, "the refused lone surrogate's name did not exit 2");
        const std::string expected = "quorvel: cannot create output file 'out\\xed\\xa0\\x80.zvo': ";
        check(read_file(L"run.err").rfind(expected, 0) == 0, "the message does not name out\\xed\\xa0\\x80.zvo");
    }

    // An input named with a lone surrogate opens that file or none: not the
    // one named with U+FFFD.
    check(write_file(L"in\xfffd.txt", read_file(L"in.txt")), "cannot create the input named with U+FFFD");
    const int input_status = run(program + L" in\xdc00.txt in-lone.zvo 2 18");
    check(input_status == 2, "a missing input named with a lone surrogate did not exit 2");
    check(read_file(L"run.err").rfind("quorvel: cannot open input file 'in\\xed\\xb0\\x80.txt': ", 0) == 0,
          "a missing input named with a lone surrogate is not reported under its own name");
    std::printf("name_check: %s (the file system %s lone surrogates)\n", failures == 0 ? "passed" : "failed",
                takes_lone ? "takes" : "refuses");
    return failures == 0 ? 0 : 1;
}
