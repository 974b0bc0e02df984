#pragma once

#include <QString>

namespace qm::ui {

// The read-me of page 0 and the agreement of page 1.
QString ReadMeText();
QString AgreementText();

} // namespace qm::ui
