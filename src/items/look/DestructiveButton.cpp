/*
 * Clears both button flags through which a dialog lets Return press it.
 */
#include "items/look/DestructiveButton.h"

#include <QPushButton>

void DestructiveButton::keepFromReturn(QPushButton* button)
{
    button->setAutoDefault(false);
    button->setDefault(false);
}
