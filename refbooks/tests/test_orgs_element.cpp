// The organisations element without a database: the MDLP identifiers as
// they are stored, the list statement without the client secret, and the
// default account.
#include "RecordingDM.h"
#include "core/Exceptions.h"
#include "refbooks/RefElementOrgs.h"
#include "core/tests/TestEvents.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

namespace {
// Null gets a visible mark of its own, so an expected null cannot be mistaken for an empty string.
QString Stored(const Variant& V) { return V.IsNull() ? QStringLiteral("<null>") : V.ToString(); }
// Folds a refusal into the same text form as a result, so one table column can hold either. Only
// Exception is caught; another type would escape and fail the test.
QString ErrorOrValue(const std::function<Variant()>& F) {
    try {
        return Stored(F());
    } catch (const Exception& e) {
        return QStringLiteral("error: ") + e.Message();
    }
}
}  // namespace

// Runs each input through both converters independently. Blank input becomes null in both. The
// system ID is trimmed but keeps its letter case, while the storage ID takes digits only.
TEST(OrgsElement, MdlpIdentifiersAsStored) {
    const QString badUuid = QStringLiteral("error: Неверный формат SYS_ID (должен быть корректный UUID)");
    const QString badInt = QStringLiteral("error: Неправильный формат целого");
    // Short storage codes are filled with zeros on the left up to 14 digits: "123" has three
    // digits, so eleven zeros go in front. A code of exactly 14 digits passes unchanged, and 15
    // digits give the integer error.
    struct Case {
        const char* in;
        QString sys, storage;
    } cases[] = {
        {"", "<null>", "<null>"},
        {"   ", "<null>", "<null>"},
        {"123", badUuid, "00000000000123"},
        {" 123 ", badUuid, "00000000000123"},
        {"12345678901234", badUuid, "12345678901234"},
        {"123456789012345", badUuid, badInt},  // longer than 14 digits: refused, never cut
        {"12a", badUuid, badInt},
        {"-12", badUuid, badInt},
        {"abc", badUuid, badInt},
        {"3f2504e0-4f89-11d3-9a0c-0305e82c3301", "3f2504e0-4f89-11d3-9a0c-0305e82c3301", badInt},
        {" 3F2504E0-4F89-11D3-9A0C-0305E82C3301 ", "3F2504E0-4F89-11D3-9A0C-0305E82C3301", badInt},
        {"3f2504e0-4f89-11d3-9a0c-0305e82c330", badUuid, badInt},
        {"3f2504e04f8911d39a0c0305e82c3301", badUuid, badInt},
        {"{3f2504e0-4f89-11d3-9a0c-0305e82c3301}", badUuid, badInt},
        {"3g2504e0-4f89-11d3-9a0c-0305e82c3301", badUuid, badInt},
    };
    for (const Case& c : cases) {
        const QString in = QString::fromUtf8(c.in);
        EXPECT_EQ(ErrorOrValue([&] { return OrgsMdlpSysID(in); }), c.sys) << c.in;
        EXPECT_EQ(ErrorOrValue([&] { return OrgsMdlpStorageID(in); }), c.storage) << c.in;
    }
}

// The element builds its select list from the columns the data module reports, each prefixed with
// the alias A, and appends the computed names after them.
TEST(OrgsElement, ListStatementNamesColumnsPlainlyWithoutTheSecret) {
    RecordingDM dm;
    // The secret is listed as a real column here, so its absence from the statement proves that
    // the element left it out.
    dm.Columns[QStringLiteral("ORGS")] = {"ID", "NAME", "MDLP_CLIENT_ID", "MDLP_CLIENT_SECRET", "ID_ACCOUNT_DEFAULT"};
    tk5RefElementOrgs el;
    const QString sql = el.SQLText();
    EXPECT_TRUE(sql.startsWith(QStringLiteral("select A.ID,A.NAME,A.MDLP_CLIENT_ID,A.ID_ACCOUNT_DEFAULT  ,(select name")))
        << sql.toStdString();
    EXPECT_FALSE(sql.contains(QStringLiteral("SECRET"), Qt::CaseInsensitive));
    EXPECT_TRUE(sql.contains(QStringLiteral("get_orgs_type_name(a.id) as name_org_type")));
    EXPECT_TRUE(sql.endsWith(QStringLiteral(" from ORGS A ")));
    EXPECT_TRUE(el.GetDefaultSelectFilterActions().contains(QStringLiteral("FILTERISDISABLEDNOT")));
    // The lower case and the trailing space show that the column name is normalised before it is
    // compared.
    EXPECT_TRUE(OrgsColumnHidden(QStringLiteral("mdlp_client_secret ")));
}

// Covers both sides of SetDefault_ACC: with no current account it sends nothing, with one it
// writes that account into the organisation's row.
TEST(OrgsElement, DefaultAccountNeedsACurrentAccount) {
    RecordingDM dm;
    dm.Columns[QStringLiteral("ORGS")] = {"ID", "NAME", "ID_ACCOUNT_DEFAULT"};
    dm.RowNames = {"ID", "NAME", "ID_ACCOUNT_DEFAULT"};
    // Values pair with RowNames by position, so "55" is what the element reads as
    // ID_ACCOUNT_DEFAULT.
    dm.RowValues = {Variant("7"), Variant("Аптека"), Variant("55")};
    tk5RefElementOrgs el;
    el.SetID(QStringLiteral("7"));
    // Choosing the organisation makes its default account the current one.
    EXPECT_EQ(el.IDDetail(), QStringLiteral("55"));
    el.SetIDDetail(QString());
    // Clears the log so that the reads made by SetID are not counted against SetDefault_ACC.
    dm.Calls.clear();
    el.SetDefault_ACC();
    EXPECT_TRUE(dm.Calls.empty());
    el.SetIDDetail(QStringLiteral("56"));
    dm.Calls.clear();
    el.SetDefault_ACC();
    bool updated = false;
    // The update may carry other columns as well, so the loop accepts 56 at any position among the
    // values of a statement that sets ID_ACCOUNT_DEFAULT.
    for (const auto& c : dm.Calls)
        if (c.SQL.startsWith(QStringLiteral("update ORGS set")) && c.SQL.contains(QStringLiteral("\"ID_ACCOUNT_DEFAULT\"=")))
            for (const Variant& v : c.Values) updated = updated || v.ToString() == QLatin1String("56");
    EXPECT_TRUE(updated) << dm.Kinds().join(u',').toStdString();
}

// The MDLP organisation ID is accepted exactly when Python's uuid module reads
// it as a UUID written in the canonical hyphenated form (any case).
TEST(OrgsElement, MdlpSysIdVerdictsMatchPythonUuid) {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    // The reference verdicts come from a real interpreter, so a machine without one skips the test
    // rather than failing it.
    if (python.isEmpty()) GTEST_SKIP() << "python3 is missing";
    const QStringList ids = {
        QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"), QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"),
        QStringLiteral("00000000-0000-0000-0000-000000000000"), QStringLiteral("abc"),
        QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c330"),  QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c33011"),
        QStringLiteral("3f2504e04f8911d39a0c0305e82c3301"),     QStringLiteral("{3f2504e0-4f89-11d3-9a0c-0305e82c3301}"),
        QStringLiteral("3g2504e0-4f89-11d3-9a0c-0305e82c3301"), QStringLiteral("3f2504e0-4f8911d3-9a0c-0305e82c3301-"),
        QStringLiteral("urn:uuid:3f2504e0-4f89-11d3-9a0c-0305e82c3301"), QStringLiteral("3f2504e0_4f89_11d3_9a0c_0305e82c3301")};
    TTestProcess p;
    // Python's UUID constructor also takes braces, a urn prefix and hyphens in odd places, so the
    // script turns the result back into text and compares it with the lower-cased input. For
    // "3f2504e0-4f8911d3-9a0c-0305e82c3301-" the 32 digits parse, but the canonical text has its
    // hyphens elsewhere, so it prints 0.
    p.start(python, QStringList{QStringLiteral("-c"),
                                QStringLiteral("import sys,uuid\n"
                                               "for s in sys.argv[1:]:\n"
                                               "    try: ok = str(uuid.UUID(s)) == s.lower()\n"
                                               "    except ValueError: ok = False\n"
                                               "    print(1 if ok else 0)")} +
                        ids);
    ASSERT_TRUE(p.waitForFinished(kTestEventWaitMs));
    // Each verdict ends with a newline; skipping empty parts drops the piece after the last one.
    const QStringList verdicts = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // Has to stop the test on a mismatch, because the loop below indexes verdicts by the position
    // in ids.
    ASSERT_EQ(verdicts.size(), ids.size());
    for (int i = 0; i < ids.size(); ++i) {
        bool ours = true;
        try {
            // Only whether it throws matters here; the returned value is covered by the table test
            // above.
            OrgsMdlpSysID(ids[i]);
        } catch (const Exception&) {
            ours = false;
        }
        EXPECT_EQ(ours, verdicts[i] == QLatin1String("1")) << ids[i].toStdString();
    }
}
