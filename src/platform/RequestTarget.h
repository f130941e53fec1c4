#pragma once
// The request target as both HTTP clients put it on the wire.
#include "platform/AnsiString.h"

namespace platform {

// Percent-encodes the bytes that would end or split a request line (control
// bytes, blanks, DEL), so a text taken from a catalogue or a reply can never
// add a header of its own. Every other byte goes as it is, so an ordinary
// target is unchanged.
AnsiString WireRequestTarget(const AnsiString& target);

}  // namespace platform
