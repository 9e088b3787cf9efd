#pragma once

// Picks the constructor of a record that is about to be read back from a file: its id comes from
// the file, so none is drawn for it (a random id costs a system call, and a load reads tens of
// thousands of records).
struct IdFromFile {
    explicit IdFromFile() = default;
};
