// keychain_probe <timeout-ms> <service> <account> <secret> [keep]
// Reads, writes and deletes one item and prints what each call answered (never the secret); the
// read names whether the keyring could be asked. With the secret "-" it only reads; with "keep"
// the written item stays.
#include "Security/KeychainStore.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

int main(int argc, char** argv)
{
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: keychain_probe <timeout-ms> <service> <account> <secret> [keep]\n");
        return 2;
    }
    KeychainStore store(QString::fromUtf8(argv[2]), std::chrono::milliseconds(std::atoll(argv[1])));
    const QString account = QString::fromUtf8(argv[3]);
    const KeychainStore::Read read = store.read(account);
    const char* access = read.access == KeychainStore::Access::reachable ? "reachable"
                         : read.access == KeychainStore::Access::missing ? "missing"
                                                                         : "locked";
    std::printf("read %s %s\n", read.value ? "value" : "none", access);
    if (std::string_view(argv[4]) == "-")
        return 0;
    std::printf("write %s\n", store.set(QString::fromUtf8(argv[4]), account) ? "true" : "false");
    if (argc == 6)
        return 0;
    store.deleteItem(account);
    std::printf("delete returned\n");
    return 0;
}
