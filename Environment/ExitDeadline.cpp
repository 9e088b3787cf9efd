#include "ExitDeadline.h"

#include <unistd.h>

#include <mutex>
#include <thread>

namespace ExitDeadline {

void arm(std::chrono::milliseconds bound)
{
    static std::once_flag once;
    std::call_once(once, [bound] {
        // Detached: a process that ends in time takes the sleeping thread with it.
        std::thread([bound] {
            std::this_thread::sleep_for(bound);
            static constexpr char message[] = "tarnwick: shutdown did not finish in time; exiting now\n";
            [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message, sizeof message - 1);
            ::_exit(1);
        }).detach();
    });
}

} // namespace ExitDeadline
