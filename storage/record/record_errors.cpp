/*
 * Maps the record error codes to short English texts for logs and messages, one case per code.
 */
#include "storage/record/record_errors.h"

namespace sonavirex::storage {

const char* recordErrorText(int code) {
    switch (code) {
    case kRecordOk:
        return "no error";
    case kRecordOpenFailed:
        return "the file couldn't be opened or created";
    case kRecordReadFailed:
        return "a read failed";
    case kRecordWriteNothing:
        return "a write wrote nothing";
    case kRecordCloseFailed:
        return "closing the file failed";
    case kRecordNotOpen:
        return "no file is open";
    case kRecordPartialWrite:
        return "a write wrote only part of the data";
    case kRecordSizeUnknown:
        return "the file size couldn't be determined";
    case kRecordTooShort:
        return "the record is shorter than its header";
    case kRecordSeekFailed:
        return "positioning failed";
    case kRecordHeaderInvalid:
        return "the record header is invalid";
    // Any other number, including the unassigned 2, gets the generic text rather than null, so the
    // result can always be printed.
    default:
        return "unknown error";
    }
}

} // namespace sonavirex::storage
