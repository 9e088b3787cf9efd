#pragma once

// What a test waits for before it finds that something did not happen: that the thing would have
// had its chance. A fixed pause only guesses how long that takes on a loaded machine.
namespace EventQueue {

// Waits, with the event loop running, until the calling thread's loop has handled every event
// posted to it so far and every event those posted in turn: a marker posted at the lowest
// priority is handled only once no other posted event waits. False, with the test failed, when
// that did not happen within `timeoutMs` (something kept the loop busy).
bool settle(int timeoutMs = 30000);

} // namespace EventQueue
