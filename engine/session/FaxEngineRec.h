#pragma once
// What every engine record (the sender's and the receiver's) begins with: its session record,
// then its modem record. The modem command layer and the Class 1 layer work on this part only.
namespace qv {

struct TFaxSessionRec;
struct TFaxModemRec;

struct FaxEngineRec {
  TFaxSessionRec* Session = nullptr;
  TFaxModemRec* Modem = nullptr;
};

} // namespace qv
