#include "shell/exchange_log.h"

#include "platform/error.h"

namespace postrix {

ExchangeLog::ExchangeLog(Program& p) : p_(p) {
  try {
    out_.emplace(p.fs.AppendText(p.settings.LOGFILE));
  } catch (const Failure&) {
    Broken();
  }
}

void ExchangeLog::Broken() {
  out_.reset();
  p_.console.WriteLine("Warning: can't write " + p_.settings.LOGFILE);
}

void ExchangeLog::Write(std::string_view text) {
  if (!out_) return;
  try {
    out_->Write(text);
  } catch (const Failure&) {
    Broken();
  }
}

void ExchangeLog::WriteLine(std::string_view text) {
  if (!out_) return;
  try {
    out_->WriteLine(text);
  } catch (const Failure&) {
    Broken();
  }
}

void ExchangeLog::Close() {
  if (!out_) return;
  try {
    out_->Close();
  } catch (const Failure&) {
    Broken();
  }
  out_.reset();
}

}  // namespace postrix
