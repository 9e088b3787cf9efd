// keychain_probe <timeout-ms> <service> <account> <secret>
// Reads, writes and deletes one item and prints what each call answered (never the secret).
#include "Security/KeychainStore.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: keychain_probe <timeout-ms> <service> <account> <secret>\n");
        return 2;
    }
    KeychainStore store(QString::fromUtf8(argv[2]), std::chrono::milliseconds(std::atoll(argv[1])));
    const QString account = QString::fromUtf8(argv[3]);
    std::printf("read %s\n", store.string(account) ? "value" : "none");
    std::printf("write %s\n", store.set(QString::fromUtf8(argv[4]), account) ? "true" : "false");
    store.deleteItem(account);
    std::printf("delete returned\n");
    return 0;
}
