#pragma once

#include <QIcon>

namespace qm::ui {

// The pictures of the speed buttons, drawn by us at every size the toolkit asks for.
QIcon helpButtonImage();   // `helpButton`: an open book
QIcon thankButtonImage();  // `thanksButton`: a heart
QIcon checkButtonImage();  // `checkNowButton`: two arrows chasing round a circle
QIcon addButtonImage();    // `addAccountButton`: a green plus
QIcon editButtonImage();   // `updateAccountButton`: a pencil
QIcon deleteButtonImage(); // `deleteAccountButton`: a red cross

} // namespace qm::ui
