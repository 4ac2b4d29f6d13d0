#pragma once

// Requesting and saving the configuration record over the command endpoint.
// The pauses around them (5 ms after a request, 100 ms after a save) belong
// to the control thread that calls these.

#include "device/protocol/protocol_constants.h"

#include <cstdint>
#include <span>

namespace sonavirex::device {

class CommandSender;
class ControlDataParser;

// Clears the parser's reception, then sends GET_FLASH_SETUP. The write result.
int requestFlashRecord(CommandSender& sender, ControlDataParser& parser);

// Seals the record (size, magic, checksum) and writes its nine chunks with a
// 100 ms time-out each; stops at the first write that does not move 512
// bytes. True when every chunk went out.
bool saveFlashRecord(CommandSender& sender, std::span<uint8_t, kFlashRecordBytes> record);

} // namespace sonavirex::device
