#pragma once

#include <QString>

// Remote addresses as git and GitHub write them. A remote set up as https://user:token@host/… puts
// a secret into every place that shows or stores the address; everything that keeps, displays or
// compares a remote URL takes it through here first.
namespace RemoteURL {

// `url` without its credentials. For http and https the whole user information goes (a token is
// often written as the user name alone); for other schemes (ssh://git@host/…) the user stays and
// only a password after it goes. The scp-like form user@host:path and plain paths are returned
// unchanged, as is everything else about the text.
QString withoutCredentials(const QString& url);

} // namespace RemoteURL
