#pragma once

#include <QString>

namespace qm::ui {

// The read-me of page 0 and the agreement of page 1.
QString readMeText();
QString agreementText();

} // namespace qm::ui
