#pragma once

// The sticky error codes of the record writer and reader: the first error
// stays until the object is opened again.

namespace sonavirex::storage {

enum RecordError : int {
    kRecordOk = 0,
    kRecordOpenFailed = 1,     // the file couldn't be opened or created
    kRecordReadFailed = 3,     // a read failed, or came back short before the stream end
    kRecordWriteNothing = 4,   // a write wrote nothing
    kRecordCloseFailed = 5,    // closing the handle failed
    kRecordNotOpen = 6,        // read attempted with no open file
    kRecordPartialWrite = 7,   // a write wrote only part of the data
    kRecordSizeUnknown = 8,    // the file size couldn't be determined
    kRecordTooShort = 9,       // shorter than the header, or the header couldn't be read
    kRecordSeekFailed = 10,    // positioning failed, or the file wasn't open
    kRecordHeaderInvalid = 11, // the header failed validation
};

// A short English text for a code, for logs and messages.
const char* recordErrorText(int code);

// Results of the segment copy.
enum SegmentCopyResult : int {
    kCopyOk = 0,
    kCopySourceOpenFailed = 1,
    kCopyCreateFailed = 2, // also: the destination is the source itself
    kCopySeekFailed = 3,
    kCopyReadFailed = 4,
    kCopyWriteFailed = 5,
    kCopyHeaderWriteFailed = 6,
    kCopyShortRead = 7,
    kCopyCancelled = 10,
};

} // namespace sonavirex::storage
