/*
 * Sends the configuration-record request and the record save through a CommandSender, logging each
 * command's header fields. requestFlashRecord resets the parser's record reception before sending,
 * so the reply it gathers belongs to this request. saveFlashRecord seals the record, then sends it
 * as the chunk commands listed by flashChunkPlan. Each chunk takes a fresh packet id from the
 * sender.
 */
#include "device/protocol/flash_record_transfer.h"

#include "device/protocol/byte_order.h"
#include "device/protocol/command_sender.h"
#include "device/protocol/control_data_parser.h"
#include "device/protocol/flash_record_framing.h"
#include "infra/log/diagnostic_log.h"

namespace sonavirex::device {

int requestFlashRecord(CommandSender& sender, ControlDataParser& parser) {
    // The reset comes before the write, so that even a quick reply is not mixed with an earlier
    // partial reception.
    parser.beginRecordRequest();
    PacketBuffer packet;
    const uint32_t id = sender.takePacketId();
    const uint16_t size = buildGetFlashSetup(id, packet);
    log("PSCS.pch.command=%X PSCS.pch.size=%i PSCS.pch.packet_id=%i\n",
        TRELMORISK60_COMMAND_GET_FLASH_SETUP, static_cast<int>(size), static_cast<int>(id));
    const int result = sender.write(packet, size, 100, false);
    // The raw write result goes back unchecked; the caller decides what a short or failed write
    // means.
    log("GetSonavirexFlashDataSetup %i\n", result);
    return result;
}

bool saveFlashRecord(CommandSender& sender, std::span<uint8_t, kFlashRecordBytes> record) {
    log("SN: %03i Rev:%05X\n", static_cast<int>(flashRecordSerial(record)),
        static_cast<unsigned>(flashRecordRevision(record)));
    // Sealing comes after the old serial and revision are logged and before any chunk is built, so
    // every chunk carries the new checksum, size and magic.
    sealFlashRecord(record);
    log("SonavirexFlashDataSetup CHKSUM32:%X Size:%i Magic:%X\n",
        readLe32(record.data() + kRecordChecksumOffset),
        static_cast<int>(readLe32(record.data() + kRecordSizeOffset)),
        readLe32(record.data() + kRecordMagicOffset));
    bool ok = true;
    for (const FlashChunk& chunk : flashChunkPlan()) {
        PacketBuffer packet;
        const uint32_t id = sender.takePacketId();
        const uint16_t size = buildFlashChunk(id, chunk, record, packet);
        log("PFDS.pch.command=%X PFDS.pch.size=%i PFDS.pch.packet_id=%i offset=%i size=%i\n",
            chunk.command, static_cast<int>(size), static_cast<int>(id),
            static_cast<int>(chunk.offset), static_cast<int>(chunk.length));
        // Every chunk command is a full 512-byte packet, so any other result stops the save at
        // this chunk. Chunks already sent stay sent.
        if (sender.write(packet, size, 100, false) != kFlashChunkCommandBytes) {
            ok = false;
            break;
        }
    }
    log(ok ? "SaveSonavirexFlashDataSetup OK\n" : "SaveSonavirexFlashDataSetup FAIL\n");
    return ok;
}

} // namespace sonavirex::device
