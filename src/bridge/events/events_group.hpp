#pragma once
// The "event" command group: its page script and the listen/unlisten/emit/emit_to commands.
//
// Payloads (objects):
//   listen   {event: text, target: EventTarget JSON, handler: callback id} -> event id
//   unlisten {event: text, eventId: number}                                -> null
//   emit     {event: text, payload?: any}                                  -> null
//   emit_to  {target: EventTarget JSON, event: text, payload?: any}        -> null
#include "access/command.hpp"
#include "bridge/events/event_hub.hpp"

namespace talvo::bridge {

// The event group script, rendered (its unregister function filled in).
std::string render_event_group_script();

// The group named "event"; `hub` must outlive it.
access::CommandGroup make_event_group(EventHub& hub);

}  // namespace talvo::bridge
