// Message-IDs of exported mail: from a netmail's MSGID and REPLY kludges, or made from the
// message itself.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace postrix {

// The Message-ID for a MSGID (or REPLY) kludge value: an id already written the e-mail way
// ("<abc@host>" as the first word, or between double quotes with inner quotes doubled, as a
// gated message's MSGID carries the id of the mail it came from) is taken as it stands; the
// FidoNet form "origin serial"
// ("2:5020/1234.5 4f1a2b3c") gives "<serial.origin@domain>" with every run of characters
// other than Latin letters and digits made one dot ("<4f1a2b3c.2.5020.1234.5@domain>"), so the
// same kludge always gives the same id. Empty when the value holds nothing usable.
std::string MessageIdFromKludge(std::string_view value, std::string_view domain);

// A Message-ID made from a message that has no MSGID kludge: a 64-bit hash of `message` (its
// name and bytes) with `address` (the sender's FidoNet address), "<hash.address@domain>". The
// same unchanged message gets the same id at every export.
std::string MessageIdFromBytes(std::string_view message, std::string_view address,
                               std::string_view domain);
// The same for a message given in parts (its name, then its bytes), hashed one after the other.
std::string MessageIdFromBytes(std::initializer_list<std::string_view> parts,
                               std::string_view address, std::string_view domain);

// The right-hand side of our ids: the domain of an e-mail address (what follows its first
// "@"), "localhost" when it has none.
std::string MessageIdDomain(std::string_view emailAddress);

}  // namespace postrix
