#include "ProcessSetup.h"

#include <cstdlib>
#include <initializer_list>

namespace ProcessSetup {

void prepareGitEnvironment()
{
    ::setenv("GIT_TERMINAL_PROMPT", "0", 1);
    for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE"})
        ::unsetenv(name);
}

} // namespace ProcessSetup
