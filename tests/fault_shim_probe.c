/* What the fault library must catch, done on purpose: opens the file it is
 * given, seeks in it, and ends without closing it. */
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const int fd = open(argv[1], O_RDONLY);
    return fd < 0 || lseek(fd, 1, SEEK_SET) != 1;
}
