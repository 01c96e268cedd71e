/*
 * Formats numbers through QString::setNum, which uses the C locale, so the decimal sign is a point
 * everywhere.
 */
#include "runs/number_text.h"

#include <QString>

namespace corvane {

std::string int_text(std::int64_t value) {
  QString s;
  s.setNum(static_cast<qlonglong>(value));
  return s.toStdString();
}

std::string float_text(float value) {
  QString s;
  s.setNum(static_cast<double>(value), 'g', 6);
  return s.toStdString();
}

}  // namespace corvane
