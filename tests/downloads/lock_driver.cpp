// Holds a lock on a file until its standard input ends, as another program holds one on a file
// it is still writing.
//
//   lock_driver KIND FILE
//
// KIND is "flock" (the whole file), "lockf" (a write lock on the file's second byte alone) or
// "fcntl" (a read lock on the whole file, F_SETLK). Prints "locked" once the lock is held; exits
// 1 when it cannot be taken.
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

bool take(const char* kind, int file) {
    if (std::strcmp(kind, "flock") == 0)
        return ::flock(file, LOCK_EX | LOCK_NB) == 0;
    if (std::strcmp(kind, "lockf") == 0)
        return ::lseek(file, 1, SEEK_SET) == 1 && ::lockf(file, F_TLOCK, 1) == 0;
    if (std::strcmp(kind, "fcntl") == 0) {
        struct flock lock {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        return ::fcntl(file, F_SETLK, &lock) == 0;
    }
    return false;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 3)
        return 2;
    const int file = ::open(argv[2], O_RDWR | O_CLOEXEC);
    if (file < 0 || !take(argv[1], file)) {
        std::perror(argv[2]);
        return 1;
    }
    std::puts("locked");
    std::fflush(stdout);
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}
