#include "tests/expected.h"

#include <random>

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& b : bytes) b = std::uint8_t(random());
    return bytes;
}

const char kUsage[] =
    "This is Talven Coding Engine, programmed by TALVENIK in Y2K!\n"
    "Parameters:\n"
    " orv e/d filename filename2 passpath\n"
    " e/d if you want to encrypt file, write here e, if you want to decrypt, write d\n"
    " filename  - path of file, that you want to encrypt(decrypt)\n"
    " filename2 - path of file, where will be encrypted file\n"
    " passpath  - path of file, that contains password or \n"
    "           - if you want to set password from keyboard\n"
    "           # and then password\n"
    "\n"
    "\n"
    "Warning! Use of this program is at your own risk. There is no decrypting system, that can decode ORV "
    "encoded files without password. If yes, it will nevertheless take very much time to decode it!!! All "
    "this attemps are not needed, because yeu will probably never see, what is in the encoded file without "
    "password\n"
    "\n"
    "\n"
    " \n"
    "e-mail: orv@example.org \n"
    "www: https://orv.example.org/\n"
    "\n"
    "\n"
    "Now you must select some files or press STORNO button in the open file dialog box if you want to end...";

const char kQuestion[] =
    "Do you have some file with password? Press cancel to abort file encoding! This is last chance to stop it";
