#pragma once
// A directory field and its check-list tree follow each other: choosing an
// element checks it alone (clearing the field clears the checks); checking a
// single entry chooses it, and unchecking the chosen one clears the field.
class QObject;
class TTreeViewHelper;
class TznRefElement;

// Syncing is the window's flag that stops the two from echoing each other;
// it must outlive the tree. Context owns the tree's connection.
void FollowRefAndTree(QObject* Context, TznRefElement* Ref, TTreeViewHelper* Helper, bool* Syncing);
