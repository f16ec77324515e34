#pragma once
// Error codes, progress codes and log codes shared by the codec, the engine, the viewer and the
// serial port. An error code is a signed 16-bit number: 0 is success, negative codes are our own
// errors in families of a thousand, and 1..199 (either sign) are file operation results carried
// as they come.
#include <cstdint>

namespace qv {

// Wherever a code travels in a wider integer (a message parameter, the session's error field),
// only its low 16 bits count, taken as signed: 57535 is -8001.
constexpr int16_t AsErrorCode(int64_t wide) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(wide) & 0xFFFFu));
}

constexpr int16_t ecOK = 0;

// File operation results: the operating system's file error numbers and the run-time library's
// input/output error numbers. They are positive here; the codec reports them negated
// (-ecFileNotFound), the receiver as they are.
constexpr int16_t ecFileNotFound = 2;
constexpr int16_t ecPathNotFound = 3;
constexpr int16_t ecTooManyFiles = 4;
constexpr int16_t ecAccessDenied = 5;
constexpr int16_t ecInvalidHandle = 6;
constexpr int16_t ecOutOfMemory = 8;
constexpr int16_t ecInvalidDrive = 15;
constexpr int16_t ecNoMoreFiles = 18;
constexpr int16_t ecFileExists = 80; // a new record's name is taken (exclusive create)
constexpr int16_t ecReadBeyondEof = 100;
constexpr int16_t ecDiskFull = 101;
constexpr int16_t ecNotAssigned = 102;
constexpr int16_t ecNotOpen = 103;
constexpr int16_t ecNotOpenInput = 104;
constexpr int16_t ecNotOpenOutput = 105;
constexpr int16_t ecWriteProtected = 150;
constexpr int16_t ecUnknownUnit = 151;
constexpr int16_t ecDriveNotReady = 152;
constexpr int16_t ecUnknownCommand = 153;
constexpr int16_t ecCrcError = 154;
constexpr int16_t ecBadStructLen = 155;
constexpr int16_t ecSeekError = 156;
constexpr int16_t ecUnknownMedia = 157;
constexpr int16_t ecSectorNotFound = 158;
constexpr int16_t ecOutOfPaper = 159;
constexpr int16_t ecDeviceWrite = 160;
constexpr int16_t ecDeviceRead = 161;
constexpr int16_t ecHardwareFailure = 162;

// The negated file results the cores return most often.
constexpr int16_t errFileNotFound = -ecFileNotFound;
constexpr int16_t errAccessDenied = -ecAccessDenied;
constexpr int16_t errOutOfMemory = -ecOutOfMemory;
constexpr int16_t errFileExists = -ecFileExists;
constexpr int16_t errReadBeyondEof = -ecReadBeyondEof;
constexpr int16_t errDiskFull = -ecDiskFull;
constexpr int16_t errDeviceWrite = -ecDeviceWrite;
constexpr int16_t errDeviceRead = -ecDeviceRead;

// General (-1xxx).
constexpr int16_t errBadHandle = -1001;
constexpr int16_t errBadArgument = -1002;
constexpr int16_t errGotQuitMsg = -1003;
constexpr int16_t errPortNotAssigned = -1005;
constexpr int16_t errInternal = -1006;
constexpr int16_t errCannotUseWithWinSock = -1009;

// Opening a port (-2xxx).
constexpr int16_t errBadId = -2001;
constexpr int16_t errBaudrate = -2002;
constexpr int16_t errBytesize = -2003;
constexpr int16_t errDefault = -2004;
constexpr int16_t errHardware = -2005;
constexpr int16_t errMemory = -2006;
constexpr int16_t errCommNotOpen = -2007;
constexpr int16_t errAlreadyOpen = -2008;
constexpr int16_t errNoHandles = -2009;
constexpr int16_t errNoTimers = -2010;
constexpr int16_t errNoPortSelected = -2011;

// Port device (-3xxx).
constexpr int16_t errNoDeviceLayer = -3001;
constexpr int16_t errNotSupported = -3002;
constexpr int16_t errNotifyFailed = -3003;
constexpr int16_t errCantWriteBlock = -3004;
constexpr int16_t errCantReadBlock = -3005;
constexpr int16_t errOutputBufferTooSmall = -3006;
constexpr int16_t errBufferIsEmpty = -3007;
constexpr int16_t errTracingNotEnabled = -3008;
constexpr int16_t errLoggingNotEnabled = -3009;

// Port triggers (-5xxx).
constexpr int16_t errNoMoreTriggers = -5001;
constexpr int16_t errTriggerTooLong = -5002;
constexpr int16_t errBadTriggerHandle = -5003;

// Fax session protocol (-6xxx).
constexpr int16_t errCancelled = -6005;
constexpr int16_t errTimedOut = -6006;
constexpr int16_t errNoFileName = -6010;
constexpr int16_t errFileRejected = -6011;

// Fax files, viewer and fax session (-8xxx).
constexpr int16_t errNotApfFile = -8001;
constexpr int16_t errUnsupportedImage = -8002;
constexpr int16_t errConvertAborted = -8003;
constexpr int16_t errUnpackAborted = -8004;
constexpr int16_t errBitmapCreate = -8005;
constexpr int16_t errNoImageLoaded = -8050;
constexpr int16_t errNoImageBlockMarked = -8051;
constexpr int16_t errFontMissing = -8052;
constexpr int16_t errRemoteIncompatible = -8070;
constexpr int16_t errBadModemReply = -8071;
constexpr int16_t errTrainingFailed = -8072;
constexpr int16_t errModemInitFailed = -8073;
constexpr int16_t errNumberBusy = -8074;
constexpr int16_t errVoiceAnswer = -8075;
constexpr int16_t errDataCall = -8076;
constexpr int16_t errNoDialTone = -8077;
constexpr int16_t errNoConnection = -8078;
constexpr int16_t errMidSession = -8079;
constexpr int16_t errPageEnd = -8080;
constexpr int16_t errMixedResolution = -8082;

// An exception that is neither ours, an input/output error nor out of memory, turned into a code
// inside a callback (it has no text).
constexpr int16_t errUnknownException = -9999;

// Progress codes of a fax session, kept as a 16-bit unsigned number.
using TFaxProgress = uint16_t;

constexpr TFaxProgress prgNone = 0;
constexpr TFaxProgress prgInitializing = 1;
constexpr TFaxProgress prgDialing = 2;
constexpr TFaxProgress prgRedialWait = 3;
constexpr TFaxProgress prgSendingData = 4;
constexpr TFaxProgress prgSendingEOP = 5;
constexpr TFaxProgress prgPageFailed = 6;
constexpr TFaxProgress prgPageAccepted = 7;
constexpr TFaxProgress prgWaitingForCall = 20;
constexpr TFaxProgress prgCallNotConnected = 21;
constexpr TFaxProgress prgAnswering = 22;
constexpr TFaxProgress prgCallIsFax = 23;
constexpr TFaxProgress prgReceivingData = 24;
constexpr TFaxProgress prgGettingPageEnd = 25;
constexpr TFaxProgress prgGettingDocEnd = 26;
constexpr TFaxProgress prgGettingHangup = 27;
constexpr TFaxProgress prgGotHangupCode = 28;
constexpr TFaxProgress prgGettingParams = 40;
constexpr TFaxProgress prgGotStationID = 41;
constexpr TFaxProgress prgUserAbort = 42;
constexpr TFaxProgress prgFinished = 43;

// Fax log codes, a byte passed with the log event.
enum TFaxLogCode : uint8_t {
  lcTransmitStarted = 1,
  lcTransmitFinished = 2,
  lcTransmitFailed = 3,
  lcReceiveStarted = 4,
  lcReceiveFinished = 5,
  lcReceiveSkipped = 6,
  lcReceiveFailed = 7,
};

} // namespace qv
