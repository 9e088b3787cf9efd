// A separate process for the store tests: one that can be killed in the middle of a flush, and one
// that tries to take the instance lock while the test process holds it.
//
//   store_child flush <dir> <first generation>   loads, then flushes generation after generation,
//                                                 printing "ready" after the load, "flushing <n>"
//                                                 before each flush and "done <n>" after it, until
//                                                 killed
//   store_child lock <dir>                        prints "locked" (exit 0) or the failure (exit 1)

#include "CrashStore.h"
#include "Services/InstanceLock.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void say(const std::string& line)
{
    const std::string text = line + "\n";
    // Unbuffered: a line written before the kill must reach the test.
    [[maybe_unused]] const auto written = ::write(STDOUT_FILENO, text.data(), text.size());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "flush") == 0) {
        Store store(QString::fromLocal8Bit(argv[2]));
        store.load();
        say("ready");
        for (qint64 gen = std::atoll(argv[3]);; ++gen) {
            CrashStore::fillGeneration(store, gen);
            say("flushing " + std::to_string(gen));
            store.flush();
            say("done " + std::to_string(gen));
        }
    }
    if (argc >= 3 && std::strcmp(argv[1], "lock") == 0) {
        const auto lock = InstanceLock::acquire(QString::fromLocal8Bit(argv[2]));
        say(lock ? std::string("locked") : lock.error().toStdString());
        return lock ? 0 : 1;
    }
    say("usage: store_child flush <dir> <generation> | lock <dir>");
    return 2;
}
