// The bytes a whole call puts on the port, Class 1 and Class 2.0, sending and receiving, against
// the soft modem and the Class 2 simulator on the manual clock: two runs of one call give the
// same port trace. With QV_WIRE_TRACE_DIR set, the traces are also written there, to compare the
// wire before and after a change to the engine (cmp old/*.trace new/*.trace).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Class2Modem.h"
#include "FaxPages.h"
#include "SoftModem.h"
#include "SoftModemLine.h"
#include "tests/engine/rigs/ReceiverRig.h"
#include "tests/engine/rigs/SenderRig.h"
#include "tests/support/ProgramRunner.h"

namespace {

using namespace qv;

const std::string kItu = QV_ITU_DIR;
// This is 8388608 bytes, set as the trace size for every run so that both runs of a call are
// recorded under the same limit.
constexpr int kTraceBytes = 8 << 20;

std::string ReadText(const std::string& path) {
  const std::vector<uint8_t> b = qvtest::ReadBytes(path);
  return std::string(b.begin(), b.end());
}

// Call this before the rig opens the port, as both callers do, so that the trace includes what
// opening and initialisation send. The name and size are set before tracing is turned on.
void StartTrace(TQvComPort& port, const qvtest::TempDir& dir) {
  port.SetTraceName(dir.File("port.trace"));
  port.SetTraceSize(kTraceBytes);
  port.SetTracing(tlOn);
}

// The trace of the port so far, written where QV_WIRE_TRACE_DIR asks as name.trace.
std::string TakeTrace(TQvComPort& port, const qvtest::TempDir& dir, const std::string& name) {
  // The dump has to come before the read, because it is what puts the recorded trace into the
  // file.
  port.SetTracing(tlDump);
  const std::string text = ReadText(dir.File("port.trace"));
  // With the variable unset, getenv gives null and the trace is only returned.
  if (const char* out = getenv("QV_WIRE_TRACE_DIR"))
    qvtest::WriteBytes(std::string(out) + "/" + name + ".trace",
                       std::vector<uint8_t>(text.begin(), text.end()));
  return text;
}

// Directory, rig and modem are built anew on each call, so a second run inherits nothing from the
// first.
std::string SendTrace(TFaxClass cls, const std::string& name) {
  qvtest::TempDir dir;
  qvtest::SenderRig rig;
  std::unique_ptr<softmodem::ModemPeer> modem;
  if (cls == fcClass1) {
    softmodem::Options o;
    o.role = softmodem::Role::Receive;
    o.file = dir.File("far.tif");
    modem = std::make_unique<softmodem::SoftModem>(o);
  } else {
    class2modem::Class2Options o;
    o.role = softmodem::Role::Receive;
    o.file = dir.File("far.tif");
    modem = std::make_unique<class2modem::Class2Modem>(o);
  }
  // The wire refers to the modem and the rig, so it is declared after both and destroyed before
  // them.
  softmodem::SoftModemLine wire(*modem, rig.Line(), rig.Clock());
  StartTrace(rig.Port(), dir);
  rig.Open(cls);
  std::vector<std::string> pbms;
  for (int i : {1, 4})
    pbms.push_back(qvtest::CropPbm(dir, kItu + "/itu" + std::to_string(i) + ".pbm", 300,
                                   "crop" + std::to_string(i) + ".pbm"));
  rig.faxes = {qvtest::FaxToSend{"5551234", qvtest::MakeApf(dir, pbms, true, "fax.apf"), ""}};
  // The header holds only fixed text and page placeholders, which come out the same in both runs.
  rig.Rec().HeaderLine = "TRACE  Page $P of $N";
  rig.Start();
  // A failure here does not stop the function: GoogleTest's fatal ASSERT forms need a void return
  // type, and this one returns the trace.
  EXPECT_TRUE(rig.Run()) << name;
  EXPECT_EQ(rig.FinishCode(), 0) << name;
  // The trace is taken while the port is still open, so closing it adds nothing to the compared
  // text.
  const std::string trace = TakeTrace(rig.Port(), dir, name);
  rig.Port().SetOpen(false);
  return trace;
}

// The mirror of SendTrace: the far modem sends a file, which therefore has to be written before
// the modem is built.
std::string ReceiveTrace(TFaxClass cls, const std::string& name) {
  qvtest::ReceiverRig rig;
  const std::vector<class2modem::test::Page> pages = {class2modem::test::PatternPage(200, 1),
                                                      class2modem::test::PatternPage(90, 2)};
  std::unique_ptr<softmodem::ModemPeer> modem;
  const std::string far = rig.dir.File("far.tif");
  EXPECT_TRUE(class2modem::test::WriteG3Tiff(far, pages, true));
  if (cls == fcClass1) {
    softmodem::Options o;
    o.role = softmodem::Role::Send;
    o.file = far;
    modem = std::make_unique<softmodem::SoftModem>(o);
  } else {
    class2modem::Class2Options o;
    o.role = softmodem::Role::Send;
    o.file = far;
    modem = std::make_unique<class2modem::Class2Modem>(o);
  }
  softmodem::SoftModemLine wire(*modem, rig.Line(), rig.Clock());
  // The trace gets a directory of its own, apart from the rig's, which holds far.tif.
  qvtest::TempDir dir;
  StartTrace(rig.Port(), dir);
  rig.Open(cls);
  rig.Start();
  EXPECT_TRUE(rig.Run()) << name;
  EXPECT_EQ(rig.FinishCode(), 0) << name;
  const std::string trace = TakeTrace(rig.Port(), dir, name);
  rig.Port().SetOpen(false);
  return trace;
}

// The name labels failures and also becomes the file name of the written trace.
struct TraceCase {
  const char* name;
  bool send;
  TFaxClass cls;
};

TEST(WireTrace, TwoRunsOfOneCallPutTheSameBytesOnThePort) {
  const TraceCase cases[] = {{"class1-send", true, fcClass1},
                             {"class1-receive", false, fcClass1},
                             {"class20-send", true, fcClass2_0},
                             {"class20-receive", false, fcClass2_0}};
  for (const TraceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string first = c.send ? SendTrace(c.cls, c.name) : ReceiveTrace(c.cls, c.name);
    // The suffix keeps the second run from overwriting the first: class1-send.trace and
    // class1-send.again.trace.
    const std::string second = c.send ? SendTrace(c.cls, std::string(c.name) + ".again")
                                      : ReceiveTrace(c.cls, std::string(c.name) + ".again");
    // Two empty traces would also be equal, so a minimum size shows that something was recorded.
    EXPECT_GT(first.size(), 1000u);
    // Comparing inside EXPECT_TRUE keeps a failure message short; EXPECT_EQ would print both
    // traces.
    EXPECT_TRUE(first == second) << "the two runs differ";
  }
}

} // namespace
