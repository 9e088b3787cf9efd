#pragma once

#include "Util/EnumText.h"

// What a link between a local and a remote repository says.
enum class MappingKind { mapped, localOnly, remoteOnly, accountMismatch, remoteInaccessible };

template <> struct EnumTraits<MappingKind> {
    static constexpr std::array<std::string_view, 5> names{"mapped", "localOnly", "remoteOnly", "accountMismatch",
                                                           "remoteInaccessible"};
};
