/*
 * Holds typed pointers to the main window's named widgets, each looked up once when built from a
 * form. Tests then read geometry or send events through these fields instead of repeating lookups
 * by name.
 */
#pragma once
// The main window's widgets, found by their names, for tests that look at
// the window's layout and press its parts.
#include "mainwindow/MainWindow.h"
#include "support/Parts.h"

namespace testsupport {

struct MainWindowParts {
  // Each field is filled by FindPart with an object name and the skin type expected for it, so the
  // names here must match the ones the window gives its widgets. The form is taken as const, so
  // the lookups leave the window unchanged.
  explicit MainWindowParts(const MainWindow& form)
      : pictureColumn(FindPart<skin::Panel>(form, "pictureColumn")),
        columnPicture(FindPart<skin::Picture>(form, "columnPicture")),
        clockLabel(FindPart<skin::Label>(form, "clockLabel")),
        dateLabel(FindPart<skin::Label>(form, "dateLabel")),
        weekdayLabel(FindPart<skin::Label>(form, "weekdayLabel")),
        welcomeLabel(FindPart<skin::Label>(form, "welcomeLabel")),
        homepageLink(FindPart<skin::LinkButton>(form, "homepageLink")),
        rightArea(FindPart<skin::Panel>(form, "rightArea")),
        titleStrip(FindPart<skin::Panel>(form, "titleStrip")),
        settingsButton(FindPart<skin::ImageButton>(form, "settingsButton")),
        maximiseButton(FindPart<skin::ImageButton>(form, "maximiseButton")),
        closeButton(FindPart<skin::ImageButton>(form, "closeButton")),
        headerBar(FindPart<skin::Panel>(form, "headerBar")),
        listFrame(FindPart<skin::Panel>(form, "listFrame")),
        listScrollBar(FindPart<skin::ScrollBar>(form, "listScrollBar")),
        listBox(FindPart<skin::ScrollBox>(form, "listBox")),
        innerScrollBar(FindPart<skin::ScrollBar>(form, "innerScrollBar")),
        bottomStrip(FindPart<skin::Panel>(form, "bottomStrip")) {}

  // The pointers come from the form passed to the constructor, so a MainWindowParts is only usable
  // while that form exists.
  skin::Panel* pictureColumn;
  skin::Picture* columnPicture;
  skin::Label* clockLabel;
  skin::Label* dateLabel;
  skin::Label* weekdayLabel;
  skin::Label* welcomeLabel;
  skin::LinkButton* homepageLink;
  skin::Panel* rightArea;
  skin::Panel* titleStrip;
  skin::ImageButton* settingsButton;
  skin::ImageButton* maximiseButton;
  skin::ImageButton* closeButton;
  skin::Panel* headerBar;
  skin::Panel* listFrame;
  skin::ScrollBar* listScrollBar;
  skin::ScrollBox* listBox;
  // It is hidden in the normal layout before a list is built, and the wheel test checks its
  // position against listScrollBar's.
  skin::ScrollBar* innerScrollBar;
  skin::Panel* bottomStrip;
};

}  // namespace testsupport
