#pragma once

// What assistive technology sees of a scroll area: its viewport, the scroll bars that are shown and
// the corner widget, in that order. Installed in place of the toolkit's own answer, which trusts the
// child index it is asked for: a screen reader that counted the children while a scroll bar was
// shown and asks for the last one after the content shrank would make it read past its list.
namespace ScrollAreaAccessible {

// Once per process, after the application object exists; calling it again does nothing.
void install();

} // namespace ScrollAreaAccessible
