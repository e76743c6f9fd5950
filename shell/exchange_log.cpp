#include "shell/exchange_log.h"

#include "platform/error.h"

namespace postrix {

ExchangeLog::ExchangeLog(Program& p) {
  try {
    out_.emplace(p.fs.AppendText(p.settings.LOGFILE));
  } catch (const Failure&) {
  }
}

void ExchangeLog::Write(std::string_view text) {
  if (!out_) return;
  try {
    out_->Write(text);
  } catch (const Failure&) {
    out_.reset();
  }
}

void ExchangeLog::WriteLine(std::string_view text) {
  if (!out_) return;
  try {
    out_->WriteLine(text);
  } catch (const Failure&) {
    out_.reset();
  }
}

void ExchangeLog::Close() {
  if (!out_) return;
  try {
    out_->Close();
  } catch (const Failure&) {
  }
  out_.reset();
}

}  // namespace postrix
