/*
 * Builds the error classes and reports errors that escape event handlers in an error box. The
 * report goes to standard error when the box throws or when another report is still showing.
 */
#include "common/Errors.h"

#include <iostream>

#include "common/Host.h"

namespace rr {

EError::EError(const std::string& message) : std::runtime_error(message) {}

EReadError::EReadError() : EError(kStreamReadError) {}

EReadError::EReadError(const std::string& message) : EError(message) {}

namespace {

// Set while a box is being shown, so a report made from inside MessageBox goes to standard error
// instead of opening another box.
bool reporting = false;

void ShowError(const std::string& text) {
  if (reporting) {
    std::cerr << "REZedad: " << text << std::endl;
    return;
  }
  reporting = true;
  try {
    Host().MessageBox(text, TMsgIcon::Error, mbOK);
  } catch (...) {
    std::cerr << "REZedad: " << text << std::endl;
  }
  reporting = false;
}

}  // namespace

void ReportHandlerError(const std::exception& error) {
  const char* text = error.what();
  ShowError(text != nullptr && *text != '\0' ? text : "Unknown error.");
}

void ReportHandlerError() { ShowError("Unknown error."); }

}  // namespace rr
