#pragma once

#include <QIcon>

namespace qm::ui {

// The pictures of the speed buttons, drawn by us at every size the toolkit asks for.
QIcon HelpButtonImage();   // `Button_Help`: an open book
QIcon ThankButtonImage();  // `Poblagodar`: a heart
QIcon CheckButtonImage();  // `Button_ProvEml`: two arrows chasing round a circle
QIcon AddButtonImage();    // `Button_Dobav`: a green plus
QIcon EditButtonImage();   // `Button_Redakt`: a pencil
QIcon DeleteButtonImage(); // `Button_Udal`: a red cross

} // namespace qm::ui
