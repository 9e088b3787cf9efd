#pragma once

// A port on 127.0.0.1 that nothing listens on (it was free a moment ago), for tests of a refused
// connection.
int closedLoopbackPort();
