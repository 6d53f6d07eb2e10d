#pragma once
// The list of the documents waiting in the EGAIS transport module, as the
// documents window shows it: one record per child of the module's list, the
// kind of each document and the figures read from it (identity, date,
// number, shipper, positions, a waybill's sum). Saved as a zip ("list.cds"
// in the program's data packet, "url.xml" and the documents) and loaded back.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

class TClientDataSet;
class TEgaisTransport;

// Gives the dataset the list's fields (URL, DATA, TYPE_DOC, ID_EXTERN,
// DATE_DOC, NUMBER_DOC, NAME_ORG, ID_ORG_EXTERN, RecCount, Summary), empty.
void EgaisDocsCreateDataSet(TClientDataSet& DS);

struct TEgaisDocsLoadResult {
    QString Error;         // an error alert ('' when the list was read)
    QString Info;          // "Таблица пуста, документов нет" for a list without documents
    QStringList Warnings;  // documents that could not be read
};
// Reads the module's list into DS (recreated empty): every child in order,
// the documents fetched and their figures filled. Progress gets the number
// of children first (Max), then each record done.
TEgaisDocsLoadResult EgaisDocsLoad(TEgaisTransport& Transport, TClientDataSet& DS,
                                   const std::function<void(int Done, int Max)>& Progress = {});

// The zip of the list as shown ("list.cds"), the module's list as received
// now ("url.xml") and every listed document under its file name. '' and
// Zip set on success; otherwise the error alert's text. A list without
// documents gives '' and an empty Zip.
QString EgaisDocsSaveZip(TEgaisTransport& Transport, TClientDataSet& DS, QByteArray& Zip);
// Loads a saved list: the entry "list.cds" of a ".zip" file, any other file
// as a data packet. A zip without "list.cds" raises and leaves DS as it was.
void EgaisDocsLoadFile(const QString& FileName, TClientDataSet& DS);
