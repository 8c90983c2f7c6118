// Document windows in the main window: naming, saving and its questions,
// the close question, opening by extension, the desktop record and the
// editor's status, with the file dialogs scripted.
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QtTest>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/ui/MainForm.h"
#include "common/ByteStream.h"
#include "common/ui/FileDialogs.h"
#include "config/Configuration.h"
#include "document/TextDocument.h"
#include "document/ui/Parameters.h"
#include "document/ui/TextEdit.h"
#include "support/MainWindowRig.h"
#include "support/TempDir.h"
#include "support/TestHost.h"
#include "support/UiTestSupport.h"

namespace rr {

class DocumentTest : public QObject {
  Q_OBJECT

  // The main window with scripted file dialogs: each dialog takes the next
  // answer (a path, or nothing for Cancel) and records what it was asked.
  struct TRig : test::TMainWindowRig {
    // Types `text` as keys; "\n" is the Return key.
    void Type(TTextEdit& editor, const QString& text) {
      editor.Memo()->setFocus();
      const QStringList lines = text.split(QLatin1Char('\n'));
      for (int i = 0; i < lines.size(); ++i) {
        if (i > 0) QTest::keyClick(editor.Memo(), Qt::Key_Return);
        QTest::keyClicks(editor.Memo(), lines[i]);
      }
    }
  };

 private slots:
  void newWindowsAreNumberedPerKind() {
    TRig rig;
    TTextEdit* first = rig.form->NewMacro();
    TTextEdit* second = rig.form->NewMacro();
    TParameters* parameters = rig.form->NewParameters();
    QCOMPARE(first->FileName(), std::string("NoName1"));
    QCOMPARE(second->FileName(), std::string("NoName2"));
    QCOMPARE(parameters->FileName(), std::string("NoName1"));
    QCOMPARE(first->windowTitle(), QStringLiteral("macro  [NoName1]"));
    QCOMPARE(parameters->windowTitle(), QStringLiteral("parameters  [NoName1]"));
    QVERIFY(first->Untitled());
    QVERIFY(!first->Modified());
    QCOMPARE(first->parentWidget()->property(TMainForm::kKindProperty).toInt(), 102);
    QCOMPARE(parameters->parentWidget()->property(TMainForm::kKindProperty).toInt(), 103);
    // A freed name is used again.
    first->parentWidget()->close();
    QTRY_COMPARE(rig.form->MdiArea()->subWindowList().size(), 2);
    QCOMPARE(rig.form->NewMacro()->FileName(), std::string("NoName1"));
  }

  void saveAsksForANameThenWritesCrLfLinesAndTheFolderFollows() {
    TRig rig;
    TTextEdit* macro = rig.form->NewMacro();
    rig.Type(*macro, QStringLiteral("MOV 1\nGET 2"));
    QVERIFY(macro->Modified());
    QCOMPARE(macro->StatusPanel(1)->text(), QStringLiteral("Modified"));
    const std::string path = rig.dir.Path() + "sub/first.mac";
    QVERIFY(QDir().mkpath(QString::fromStdString(rig.dir.Path() + "sub")));
    rig.answers.push_back(path);
    rig.form->Item("FileSaveItem")->trigger();
    QCOMPARE(rig.asked.size(), std::size_t{1});
    QCOMPARE(rig.asked[0].Title, QStringLiteral("Save Macro As"));
    QCOMPARE(rig.asked[0].FileName, QStringLiteral("NoName1"));
    QCOMPARE(rig.asked[0].Folder, QString::fromStdString(rig.dir.Path()));  // AppPath at first
    QCOMPARE(test::ReadFile(path), std::string("MOV 1\r\nGET 2\r\n"));
    QCOMPARE(macro->FileName(), path);
    QVERIFY(!macro->Modified());
    QVERIFY(!macro->Untitled());
    QCOMPARE(macro->windowTitle(), QString::fromStdString("macro  [" + path + "]"));
    QCOMPARE(rig.form->KindFolders()[0], rig.dir.Path() + "sub/");

    // Saving again writes without asking.
    rig.Type(*macro, QStringLiteral("\nHOM"));
    rig.form->Item("SaveMacro")->trigger();
    QCOMPARE(rig.asked.size(), std::size_t{1});
    QCOMPARE(test::ReadFile(path), std::string("MOV 1\r\nGET 2\r\nHOM\r\n"));
  }

  void saveAsOntoAnExistingFileAnsweredNoChangesNothing() {
    TRig rig;
    TTextEdit* macro = rig.form->NewMacro();
    rig.Type(*macro, QStringLiteral("new text"));
    rig.dir.Write("old.mac", "old text\r\n");
    const std::string path = rig.dir.Path() + "old.mac";
    rig.form->KindFolders()[0] = "/somewhere/";
    rig.answers.push_back(path);
    rig.host.AnswerNext(mbNo);
    QVERIFY(!macro->SaveAs());
    QCOMPARE(rig.host.MessageTexts(), std::vector<std::string>{"Yes to overwrite " + path});
    QCOMPARE(macro->FileName(), std::string("NoName1"));
    QVERIFY(macro->Modified());
    QVERIFY(macro->Untitled());
    QCOMPARE(test::ReadFile(path), std::string("old text\r\n"));
    QCOMPARE(rig.form->KindFolders()[0], std::string("/somewhere/"));

    // Yes overwrites.
    rig.answers.push_back(path);
    rig.host.AnswerNext(mbYes);
    QVERIFY(macro->SaveAs());
    QCOMPARE(test::ReadFile(path), std::string("new text\r\n"));
  }

  void cancellingSaveAsStillMovesTheKindFolder() {
    TRig rig;
    TTextEdit* macro = rig.form->NewMacro();
    rig.form->KindFolders()[0] = "/somewhere/";
    rig.answers.push_back(std::nullopt);
    QVERIFY(!macro->SaveAs());
    // The folder part of "NoName1" is empty.
    QCOMPARE(rig.form->KindFolders()[0], std::string());
    QVERIFY(macro->Untitled());
  }

  void aFailedSaveKeepsTheOldFileAndTheFlags() {
    TRig rig;
    TTextEdit* macro = rig.form->NewMacro();
    rig.Type(*macro, QStringLiteral("text"));
    // A path below a plain file cannot be created, whoever runs the test.
    rig.dir.Write("plain", "x");
    const std::string path = rig.dir.Path() + "plain/inside.mac";
    rig.answers.push_back(path);
    QVERIFY(!macro->SaveAs());
    QCOMPARE(rig.host.Messages().size(), std::size_t{1});
    QCOMPARE(rig.host.Messages()[0].Icon, TMsgIcon::Error);
    QVERIFY(macro->Modified());
    QVERIFY(macro->Untitled());
    // The window does not take a name it could not write to.
    QCOMPARE(macro->FileName(), std::string("NoName1"));
    QCOMPARE(macro->windowTitle(), QStringLiteral("macro  [NoName1]"));
    // The dialog's folder is remembered all the same, as after a cancel.
    QCOMPARE(rig.form->KindFolders()[0], rig.dir.Path() + "plain/");

    // A document with a file of its own keeps it: Save goes on writing there.
    rig.dir.Write("own.mac", "MOV 1\r\n");
    const std::string own = rig.dir.Path() + "own.mac";
    auto* titled = static_cast<TTextEdit*>(rig.form->OpenDocument(own));
    QVERIFY(titled != nullptr);
    rig.Type(*titled, QStringLiteral("X"));
    rig.answers.push_back(rig.dir.Path() + "plain/other.mac");
    QVERIFY(!titled->SaveAs());
    QCOMPARE(titled->FileName(), own);
    QCOMPARE(titled->windowTitle(), QString::fromStdString("macro  [" + own + "]"));
    QVERIFY(!titled->Untitled());
    QVERIFY(titled->Modified());
    QVERIFY(titled->Save());
    QCOMPARE(rig.asked.size(), std::size_t{2});  // no dialog for Save
    QCOMPARE(test::ReadFile(own), WriteTextLines(titled->Lines()));
    QVERIFY(!titled->Modified());
    rig.host.ClearMessages();

    // A failed save over an existing file leaves its bytes.
    rig.dir.Write("kept.mac", "original\r\n");
    const std::string kept = rig.dir.Path() + "kept.mac";
    auto* loaded = rig.form->OpenDocument(kept);
    QVERIFY(loaded != nullptr);
    QVERIFY(QFile::setPermissions(QString::fromStdString(rig.dir.Path()),
                                  QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const bool rootCanWriteAnyway = QFileInfo(QString::fromStdString(rig.dir.Path())).isWritable();
    static_cast<TTextEdit*>(loaded)->Memo()->appendPlainText(QStringLiteral("more"));
    if (!rootCanWriteAnyway) {
      QVERIFY(!loaded->Save());
      QVERIFY(loaded->Modified());
    }
    QVERIFY(QFile::setPermissions(
        QString::fromStdString(rig.dir.Path()),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    if (!rootCanWriteAnyway) QCOMPARE(test::ReadFile(kept), std::string("original\r\n"));
  }

  void theCloseQuestionGuardsUnsavedText() {
    TRig rig;
    TTextEdit* macro = rig.form->NewMacro();
    QMdiSubWindow* frame = rig.form->MdiArea()->subWindowList().front();
    rig.Type(*macro, QStringLiteral("unsaved"));

    rig.host.AnswerNext(mbCancel);
    QVERIFY(!frame->close());
    QCOMPARE(rig.host.MessageTexts(),
             std::vector<std::string>{"File has been modified. Do you want to save file NoName1?"});
    // Yes, then Cancel in the save dialog: still open.
    rig.host.AnswerNext(mbYes);
    rig.answers.push_back(std::nullopt);
    QVERIFY(!frame->close());
    QCOMPARE(rig.asked.size(), std::size_t{1});
    // The main window asks the same question and stays when refused.
    QTRY_VERIFY(rig.form->CanQuit());
    rig.host.AnswerNext(mbCancel);
    QVERIFY(!rig.form->close());
    QCOMPARE(rig.form->MdiArea()->subWindowList().size(), 1);
    // No closes without saving.
    rig.host.AnswerNext(mbNo);
    QVERIFY(frame->close());
  }

  // Undo back to the text of the file clears the mark, as in any editor;
  // typing again, or undoing past the saved text, sets it.
  void undoBackToTheSavedTextClearsModified() {
    TRig rig;
    rig.dir.Write("saved.dat", "MOV 1\r\n");
    const std::string loaded = rig.dir.Path() + "saved.dat";
    const auto undo = [](TTextEdit& editor) {
      QTest::keyClick(editor.Memo(), Qt::Key_Z, Qt::ControlModifier);
    };
    for (const bool parameters : {false, true}) {
      TTextEdit* editor =
          parameters ? static_cast<TTextEdit*>(rig.form->NewParameters()) : rig.form->NewMacro();
      const QString kind = QString::fromStdString(editor->KindTag());
      editor->LoadFromStream(loaded, "MOV 1\r\n");
      rig.Type(*editor, QStringLiteral("X"));
      QVERIFY2(editor->Modified(), qPrintable(kind));
      QCOMPARE(editor->StatusPanel(1)->text(), QStringLiteral("Modified"));
      undo(*editor);
      QCOMPARE(editor->Lines(), std::vector<std::string>{"MOV 1"});
      QVERIFY2(!editor->Modified(), qPrintable(kind));
      QCOMPARE(editor->StatusPanel(1)->text(), QString());
      rig.Type(*editor, QStringLiteral("Y"));
      QVERIFY2(editor->Modified(), qPrintable(kind));

      // Saved elsewhere: that text is now the one to come back to.
      const std::string path = rig.dir.Path() + kind.toStdString() + ".txt";
      rig.answers.push_back(path);
      QVERIFY(editor->SaveAs());
      QVERIFY(!editor->Modified());
      QTest::keyClick(editor->Memo(), Qt::Key_End, Qt::ControlModifier);
      QTest::keyClick(editor->Memo(), Qt::Key_Return);
      QVERIFY(editor->Modified());
      undo(*editor);
      QCOMPARE(test::ReadFile(path), WriteTextLines(editor->Lines()));
      QVERIFY2(!editor->Modified(), qPrintable(kind));
      undo(*editor);  // past the saved text
      QVERIFY2(editor->Modified(), qPrintable(kind));
      QCOMPARE(editor->StatusPanel(1)->text(), QStringLiteral("Modified"));
      QTest::keyClick(editor->Memo(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);  // redo
      QVERIFY2(!editor->Modified(), qPrintable(kind));
      // Nothing to ask on closing.
      QVERIFY(editor->parentWidget()->close());
      QVERIFY(rig.host.Messages().empty());
    }

    // A text that was never saved (here: restored as modified from a desktop
    // record) has no state to come back to.
    TTextEdit* macro = rig.form->NewMacro();
    macro->SetLines({"HOM"});
    macro->SetModified(true);
    TByteWriter out;
    macro->WriteDesktopState(out);
    TTextEdit* copy = rig.form->NewMacro();
    TByteReader in(out.Data());
    copy->ReadDesktopState(in);
    rig.Type(*copy, QStringLiteral("X"));
    undo(*copy);
    QCOMPARE(copy->Lines(), std::vector<std::string>{"HOM"});
    QVERIFY(copy->Modified());
  }

  void openingGoesByTheExtension() {
    TRig rig;
    rig.dir.Write("notes.txt", "one\r\ntwo\x1A tail");
    rig.dir.Write("robot.Dat", ".P1=1\n.P2=2\n");
    rig.dir.Write("noext", "x");

    rig.answers.push_back(rig.dir.Path() + "notes.txt");
    rig.form->Item("FileOpenItem")->trigger();
    auto* text = qobject_cast<TTextEdit*>(rig.form->ActiveDocument());
    QVERIFY(text != nullptr);
    QCOMPARE(text->KindTag(), std::string("macro"));
    QCOMPARE(text->Lines(), (std::vector<std::string>{"one", "two"}));
    QCOMPARE(text->FileName(), rig.dir.Path() + "notes.txt");
    QVERIFY(!text->Modified());
    QVERIFY(!text->Untitled());

    rig.answers.push_back(rig.dir.Path() + "robot.Dat");
    rig.form->Item("LoadParameters")->trigger();
    QCOMPARE(rig.asked.back().FilterIndex, 3);
    QVERIFY(qobject_cast<TParameters*>(rig.form->ActiveDocument()) != nullptr);
    QCOMPARE(rig.form->OpenDialogFolder(), rig.dir.Path());  // kept for the next use

    QVERIFY(rig.form->OpenDocument(rig.dir.Path() + "noext") != nullptr);
    QCOMPARE(rig.form->ActiveDocument()->KindTag(), std::string("macro"));

    // A file that cannot be read: the error, and no window.
    const auto windows = rig.form->MdiArea()->subWindowList().size();
    QVERIFY(rig.form->OpenDocument(rig.dir.Path() + "missing.mac") == nullptr);
    QCOMPARE(rig.form->MdiArea()->subWindowList().size(), windows);
    QCOMPARE(rig.host.Messages().size(), std::size_t{1});
    QVERIFY(rig.host.Messages()[0].Text.find("missing.mac") != std::string::npos);
  }

  void theDesktopRecordKeepsLinesCutTo255() {
    TRig rig;
    TTextEdit* macro = rig.form->NewMacro();
    const std::string longLine(300, 'L');
    macro->SetLines({"first", "", longLine});
    macro->SetModified(true);
    TByteWriter out;
    macro->WriteDesktopState(out);
    // Placement, rolled height, two flags, the name, the dialog folder,
    // then the line count and three 256-byte records.
    const std::size_t base = 17 + 4 + 1 + 1 + (1 + 7) + 1 + rig.dir.Path().size();
    QCOMPARE(out.Data().size(), base + 4 + 3 * 256);

    TTextEdit* copy = rig.form->NewMacro();
    TByteReader in(out.Data());
    copy->ReadDesktopState(in);
    QVERIFY(in.AtEnd());
    QCOMPARE(copy->Lines(), (std::vector<std::string>{"first", "", std::string(255, 'L')}));
    QCOMPARE(copy->FileName(), std::string("NoName1"));
    QVERIFY(copy->Modified());
    QVERIFY(copy->Untitled());

    // The same line survives a file untouched.
    const std::string path = rig.dir.Path() + "long.mac";
    rig.answers.push_back(path);
    QVERIFY(macro->SaveAs());
    auto* reopened = static_cast<TTextEdit*>(rig.form->OpenDocument(path));
    QCOMPARE(reopened->Lines()[2], longLine);
  }

  void toolButtonsFollowTheirItems() {
    TRig rig;
    for (const char* name :
         {"btOpen", "btSave", "btPrintPreview", "btPrint", "btConnect", "btQuit"}) {
      QVERIFY2(rig.form->Item(name) != nullptr, name);
    }
    QVERIFY(!rig.form->Item("btSave")->isEnabled());  // no document
    TTextEdit* macro = rig.form->NewMacro();
    rig.form->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(macro->parentWidget()));
    QVERIFY(rig.form->Item("btSave")->isEnabled());
    QVERIFY(!rig.form->Item("btPrint")->isEnabled());  // no printer
    rig.form->SetNoPrinter(false);
    QVERIFY(rig.form->Item("btPrint")->isEnabled());
    QVERIFY(!rig.form->Item("btPrintPreview")->isEnabled());  // only graphs and stations
    // The button does what the item does.
    rig.Type(*macro, QStringLiteral("HOM"));
    const std::string path = rig.dir.Path() + "tool.mac";
    rig.answers.push_back(path);
    rig.form->Item("btSave")->trigger();
    QCOMPARE(test::ReadFile(path), std::string("HOM\r\n"));
  }

  void theStatusShowsTheCaretAndPrintIsNotSupported() {
    TRig rig;
    TTextEdit* macro = rig.form->NewMacro();
    QCOMPARE(macro->CaretText(), QString());
    macro->SetLines({"abc", "de", "fgh"});
    QTextCursor cursor = macro->Memo()->textCursor();
    cursor.setPosition(macro->Memo()->document()->findBlockByNumber(2).position());
    macro->Memo()->setTextCursor(cursor);
    QCOMPARE(macro->CaretText(), QStringLiteral("     3:   1 "));
    cursor.setPosition(0);
    macro->Memo()->setTextCursor(cursor);
    QCOMPARE(macro->CaretText(), QStringLiteral("     1:   1 "));

    rig.form->SetNoPrinter(false);
    rig.form->Item("mPrint")->trigger();
    QCOMPARE(rig.host.MessageTexts(), std::vector<std::string>{"This function is not supported"});
  }
};

}  // namespace rr

QTEST_MAIN(rr::DocumentTest)
#include "DocumentTest.moc"
