// The demo club: ranks, contact types, managers, performers (one a curator),
// six members (one with a photo, one born on 29 February, one without a
// manager; each with a card, phones typed in several ways, a creation
// moment and a consent answer; the shop's "org_scripts" entry serves them
// too), two service types and three services with weekly templates, two
// contract types and a member's contract with its services lines.
#include "db/demo/DemoData.h"

#include "core/Zip.h"
#include "db/FbClient.h"

namespace {
// The member's photo (a PNG of 120×150).
const char kPhoto[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x78"
    "\x00\x00\x00\x96\x08\x02\x00\x00\x00\x9a\x48\xdb\x77\x00\x00\x02\x68\x49\x44\x41"
    "\x54\x78\xda\xed\xdd\xb1\x4d\xc3\x40\x14\x06\x60\x62\x31\x14\x35\x63\xc0\x06\x29"
    "\x52\x51\x98\x86\x82\x06\x17\x54\x29\xb2\x01\x8c\x41\x4d\xcd\x06\x6c\xc0\x08\x14"
    "\x96\xa2\x08\x14\x73\x38\x8e\xef\xf9\xee\xfb\xab\x48\xd8\x28\xfa\xf4\xf3\x6c\x62"
    "\x9f\xb3\xfa\xf8\xfc\xba\x90\xf3\xa7\x41\x00\x1a\xb4\x80\x06\x0d\x5a\x40\x83\x16"
    "\xd0\xa0\x41\x0b\x68\xd0\x02\x1a\x34\x68\x01\x0d\x5a\x40\xc7\xcc\xe5\x52\xde\x68"
    "\x77\x7b\x75\xec\x47\xed\xcb\x3b\xe8\xc9\x70\x9f\x1f\xdb\x63\x9b\xdd\x1d\x6c\x16"
    "\x16\x7d\x15\xf3\x2a\x78\x4f\x3c\x80\x7b\x14\xfd\xa1\x8b\xc9\x1d\x0e\x7a\x34\x71"
    "\x70\xee\x58\xd0\xdd\xed\xd5\x89\xc4\x3f\xb8\xe3\x58\x37\xa5\x2a\xf7\x7f\x16\x03"
    "\x87\xd0\x1a\x1b\x3d\xc9\xb8\x08\x3e\x46\xf2\x43\x4f\x5e\xe4\x98\x63\xa4\xa9\x41"
    "\x39\xc2\x18\xf1\x9f\x61\x05\xd0\xb3\xd5\x39\x42\xa9\x9b\x4a\x94\xb3\x5b\x37\xf5"
    "\x28\xe7\xb5\x36\xa3\xcb\x85\xce\x58\xe7\x8c\xa5\xd6\xe8\x42\xa1\xb3\xd7\x39\x57"
    "\xa9\x35\x1a\x34\xe8\xa5\xcf\x8d\x2c\xd3\x43\xa3\x41\x97\x95\xa0\x17\x67\xaf\xd7"
    "\x5d\xff\xe2\x6d\xd7\x9e\x7b\xaf\xd2\x1a\x9d\x3e\xa0\xf7\x5e\x3f\x5e\x4f\xbe\xd7"
    "\x9c\x63\xba\x09\xdb\xe5\x7f\xa9\x8d\xdb\xcb\x8c\x76\x30\x94\x62\xa0\x7f\x1f\xc7"
    "\x52\x8e\x6c\xe3\xf6\xaa\xbd\xd1\x87\x46\xe9\x5e\xe3\xf6\xaa\xfd\xf4\x6e\x9c\x54"
    "\x40\x5f\x33\x1a\x34\x68\x59\x06\x74\xfb\xf2\xde\xdf\x9d\x15\x27\x73\xde\xbe\xa4"
    "\xd1\x46\x07\x68\x89\x0e\x1d\x6a\x4c\xcf\x7c\x7f\xa9\x46\x83\x06\x5d\xc0\xf4\x98"
    "\xff\xbe\xf4\x88\x8d\xde\xae\xbb\xed\x09\x1f\xdb\x9f\xb8\x7b\x39\xd0\x7f\x96\x7a"
    "\xb3\x6b\x7b\xaf\x71\xca\xfb\xdf\x10\xa7\xce\x71\x67\xf4\xde\x3a\x9d\x7b\xbf\xf1"
    "\x26\xe4\x67\x78\xd9\x16\x0b\xa5\x5c\xab\x3d\x54\x1e\xe0\x4b\xdc\x2c\x63\x9d\x2f"
    "\xf2\xae\xca\x4a\xbc\x2e\x9e\x58\xea\x94\x22\x67\x5c\x9b\x95\x79\xf9\x5b\xfa\x3d"
    "\x08\x03\xdc\x89\xb3\x22\xef\x0a\xb8\xc5\x3c\x46\x62\x13\xf8\xea\xc9\x02\x0e\x86"
    "\xb3\x9d\x56\x67\x5f\xd0\x69\x89\x72\x4d\xd0\xff\x9d\xd7\x0b\x2a\x72\xc4\xf3\xe8"
    "\xc9\xc7\x48\xa8\xc7\x48\x78\x30\x4a\xad\xd0\x27\x72\x7b\xd4\xcf\x78\xee\x3e\x43"
    "\x0f\xaf\x3a\x18\x38\x1e\x5e\x35\x25\xfa\xef\xe1\x1e\xff\xfd\xaf\x7c\x57\x56\x75"
    "\x67\x1d\xa0\x05\x34\x68\x01\x0d\x1a\xb4\x80\x5e\x4c\xa6\xbc\xc2\xb2\xbe\x7f\x2d"
    "\x0f\x68\xf7\x74\xa3\xd1\x46\x87\x80\x06\x0d\x5a\x40\x83\x16\xd0\xa0\x41\x0b\x68"
    "\xd0\x02\x1a\x34\x68\x01\x0d\x5a\x40\x83\x06\x2d\xa0\x41\x0b\x68\xd0\xa0\x05\x34"
    "\x68\x01\x0d\x1a\xb4\x80\x06\x2d\xa0\x41\x83\x16\xd0\xa0\x05\x34\x68\xd0\x02\x1a"
    "\xb4\x80\x06\x0d\x5a\x40\x83\x16\xd0\xa0\x41\x0b\x68\xd0\x02\x1a\x34\x68\x01\x0d"
    "\x5a\x40\x83\x06\x2d\xa0\x41\x0b\x68\xd0\x05\xe6\x1b\xcf\xd2\x23\xe7\x1b\x34\x4f"
    "\x14\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82"    ;

// Runs one statement on the caller's transaction and leaves the commit to the caller, so the rows
// of FillDemoClub stand or fall together. The text is read as UTF-8 because the statements carry
// Cyrillic literals.
void DemoClubRun(TFbTransaction& tr, const char* sql, const QList<Variant>& params = {}) {
    TFbQuery q(nullptr, &tr);
    q.SetSQL(QString::fromUtf8(sql));
    // Values are bound by position from 0: the first "?" takes params[0]. A list in another order
    // than the placeholders would put values into the wrong columns.
    for (int i = 0; i < params.size(); ++i) q.SetParam(i, params[i]);
    q.ExecQuery();
    q.Close();
}
}  // namespace

// Writes the club in one transaction, parents before the rows that point to them. Main rows get
// fixed ids (97xx), so later statements name them as literals instead of reading generated keys
// back; changing an id here means changing it in the statements further down that use it. Some
// dates are fixed in 2025 to 2027, while the service journal and the hand-planned contacts count
// from current_date.
void FillDemoClub(TFbDatabase* db) {
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    // rank_order runs against the ids: rank 1 has order 2, and rank 2, the senior one, has order
    // 1.
    DemoClubRun(tr, "insert into ranks (id, name, rank_order) values (1, 'Инструктор', 2)");
    DemoClubRun(tr, "insert into ranks (id, name, rank_order) values (2, 'Старший инструктор', 1)");
    // These rows are given no ids here. The contacts planned by hand further down find their type
    // by name, so the spelling has to stay the same in both places.
    for (const char* t : {"insert into contact_types (name) values ('Звонок')",
                          "insert into contact_types (name) values ('Встреча')",
                          "insert into contact_types (name) values ('Сообщение')"})
        DemoClubRun(tr, t);
    // Managers are rows of orgs marked by is_agent. Ids 9701 and 9702 come back as the members'
    // managers, and 9701 also as the manager of both contracts and of the planned contacts.
    DemoClubRun(tr, "insert into orgs (id, name, is_agent) values (9701, 'Белова Ольга (менеджер)', 1)");
    DemoClubRun(tr, "insert into orgs (id, name, is_agent) values (9702, 'Громов Павел (менеджер)', 1)");
    // Performers share the orgs table too. This one has rank 2 and is the curator whose id is
    // given below to the members with odd ids.
    DemoClubRun(tr, "insert into orgs (id, name, is_performer, id_ranks, is_curator) values "
            "(9711, 'Васильева Екатерина (тренер)', 1, 2, 1)");
    DemoClubRun(tr, "insert into orgs (id, name, is_performer, id_ranks, is_curator) values (9712, 'Жуков Андрей (тренер)', 1, 1, 0)");
    // Work and home phones typed with blanks, brackets and '+'; creation
    // moments over two years; consent to the processing of personal data
    // given (1), refused (2) or not stated (0 or none).
    struct Member {
        // Its parity matters: an odd id gets curator 9711, an even one gets none.
        int id;
        // An empty middle name is stored as null. The birthday is passed as yyyy-mm-dd text and
        // left to the database to convert.
        const char *last, *first, *middle, *card, *phone, *birthday;
        // The rows use sex 1 for men and 2 for women; manager 0 stands for no manager and is
        // stored as null.
        int sex, manager;
        // Stored as text, not as a key, so it should be one of the values of the list
        // 'ЧленыКлубаТипы' inserted below.
        const char* type;
        // Phones left empty are stored as null; the others keep the typed form, blanks and
        // brackets included.
        const char *work, *home, *created;
        int consent;  // -1: none
    };
    // The rows differ on purpose in what they leave out: 9725 has neither a manager nor a consent
    // answer, 9723 and 9726 have no middle name and no second phone. Later statements use 9721 to
    // 9725 by number.
    const Member members[] = {
        {9721, "Андреева", "Мария", "Игоревна", "2000000000017", "+7 916 100-00-01", "1990-05-12", 2, 9701, "Золотой",
         "+7 (495) 123-45-67", "", "2025-03-14 10:20:00", 1},
        {9722, "Борисов", "Константин", "Сергеевич", "2000000000024", "+7 916 100-00-02", "1988-11-03", 1, 9701, "Серебряный",
         "", "8 495 765 43 21", "2025-09-01 12:00:00", 2},
        {9723, "Власова", "Ирина", "", "2000000000031", "+7 916 100-00-03", "1996-02-29", 2, 9702, "Золотой", "", "",
         "2026-01-20 09:05:00", 0},
        {9724, "Григорьев", "Денис", "Олегович", "2000000000048", "+7 916 100-00-04", "1979-07-21", 1, 9702, "Дневной",
         "+7 495 222-33-44", "", "2026-06-05 18:40:00", 1},
        {9725, "Дмитриева", "Светлана", "Петровна", "2000000000055", "+7 916 100-00-05", "2001-01-15", 2, 0, "Дневной", "",
         "+7 (499) 555 66 77", "2026-10-10 11:11:00", -1},
        {9726, "Егоров", "Артём", "", "2000000000062", "+7 916 100-00-06", "1993-09-30", 1, 9701, "Серебряный", "", "",
         "2026-11-30 15:30:00", 1},
    };
    // Turns "" into null, so that an absent value does not become an empty string in the column.
    // It reads the first character at once, so the pointer itself must not be null.
    auto textOrNull = [](const char* t) { return *t ? Variant(QString::fromUtf8(t)) : Variant::Null(); };
    for (const Member& m : members) {
        // With an empty middle name the joined text would end in a blank; trimmed() removes it.
        const QString name = (QString::fromUtf8(m.last) + u' ' + QString::fromUtf8(m.first) + u' ' +
                              QString::fromUtf8(m.middle)).trimmed();
        // There are 17 columns but 16 placeholders, since is_out_orgs is the literal 1 that marks
        // a member; the values after the member type therefore go on with the consent. For 9725
        // the manager 0 and the consent -1 both become null, while the consent 0 of 9723 is stored
        // as 0. Curators go to 9721, 9723 and 9725.
        DemoClubRun(tr, "insert into orgs (id, name, lastname, firstname, middlename, barcode, telephone_mobile, birthday, sex, "
                "id_manager, id_curator, type_org_text, is_out_orgs, perconal_data_use_accept, telephone, telephone_home, "
                "regdt_created) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?, ?, ?)",
            {Variant(m.id), Variant(name), Variant(QString::fromUtf8(m.last)), Variant(QString::fromUtf8(m.first)),
             textOrNull(m.middle), Variant(QString::fromLatin1(m.card)),
             Variant(QString::fromUtf8(m.phone)), Variant(QString::fromLatin1(m.birthday)), Variant(m.sex),
             m.manager ? Variant(m.manager) : Variant::Null(), m.id % 2 ? Variant(9711) : Variant::Null(),
             Variant(QString::fromUtf8(m.type)), m.consent < 0 ? Variant::Null() : Variant(m.consent), textOrNull(m.work),
             textOrNull(m.home), Variant(QString::fromLatin1(m.created))});
    }
    // Further facts of a member are name and value pairs in orgs_adv, not columns of orgs. The
    // post and the source given to 9721 repeat entries of the lists inserted just below.
    DemoClubRun(tr, "insert into orgs_adv (id_orgs, name, fvalue) values (9721, 'PLACE_WORK', 'ООО «Ромашка»')");
    DemoClubRun(tr, "insert into orgs_adv (id_orgs, name, fvalue) values (9721, 'POSITION_WORK', 'Бухгалтер')");
    DemoClubRun(tr, "insert into orgs_adv (id_orgs, name, fvalue) values (9721, 'SOURCE_INFO', 'Рекомендация друга')");
    // A list is one row with its values joined by semicolons, so a value cannot hold a semicolon
    // itself.
    DemoClubRun(tr, "insert into enums (name, fvalues) values ('Должность', 'Бухгалтер;Инженер;Менеджер;Студент')");
    DemoClubRun(tr, "insert into enums (name, fvalues) values ('ЧленыКлубаТипы', 'Золотой;Серебряный;Дневной')");
    DemoClubRun(tr, "insert into enums (name, fvalues) values ('ИсточникиИнформации', 'Рекомендация друга;Реклама;Сайт')");
    QByteArray packed;
    // The length comes from sizeof less the closing zero of the literal. The picture holds zero
    // bytes, so measuring it as a C string would cut it off after the first few bytes.
    CompressStream(QByteArray(kPhoto, int(sizeof kPhoto) - 1), packed, TCompressionLevel::clDefault);
    // The packed bytes go in as a parameter, since binary data cannot stand in the statement's
    // text. is_main marks the picture as the member's main one.
    DemoClubRun(tr, "insert into orgs_images (id_orgs, filename, image, is_main, packed_type) values (9721, 'andreeva.png', ?, 1, 2)",
        {Variant(packed)});

    // The two types come first because the services below refer to them: 9731 for the group
    // classes, 9732 for the personal training.
    DemoClubRun(tr, "insert into service_job_types (id, name) values (9731, 'Групповые занятия')");
    DemoClubRun(tr, "insert into service_job_types (id, name) values (9732, 'Персональные тренировки')");
    // The discount limit is written as a negative percent: -10 on the price of 1200 gives 1080,
    // still above price_min of 900. The three services each fill a different column for the
    // performer's pay: a sum here, a percent for the next one, a price for the third.
    DemoClubRun(tr, "insert into service_jobs (id, name, id_service_job_types, is_personal, date_created, price, price_min, "
            "max_discount_percent, id_performer, performer_summary) values "
            "(9741, 'Йога для начинающих', 9731, 0, '2026-01-01', 1200, 900, -10, 9711, 500)");
    // No discount limit is given here, so the column is left to its default, unlike the other two
    // services.
    DemoClubRun(tr, "insert into service_jobs (id, name, id_service_job_types, is_personal, date_created, price, price_min, "
            "id_performer, performer_percent) values (9742, 'Пилатес', 9731, 0, '2026-01-01', 1000, 800, 9712, 30)");
    // The personal service: is_personal is 1, and the limit of -5 on 2500 gives 2375, above
    // price_min of 2000.
    DemoClubRun(tr, "insert into service_jobs (id, name, id_service_job_types, is_personal, date_created, price, price_min, "
            "max_discount_percent, id_performer, performer_price) values "
            "(9743, 'Персональная тренировка', 9732, 1, '2026-01-01', 2500, 2000, -5, 9712, 1000)");
    // The weekly templates repeat the length in minutes beside the two times, so they must be
    // changed together: 09:00 to 10:00 is 60, and 18:30 to 19:25 in the pilates row is 55.
    DemoClubRun(tr, "insert into service_job_tmpl (id_service_jobs, week_day, time_start, time_end, duration, id_performer, "
            "auto_journal) values (9741, 1, '09:00', '10:00', 60, 9711, 1)");
    DemoClubRun(tr, "insert into service_job_tmpl (id_service_jobs, week_day, time_start, time_end, duration, id_performer, "
            "auto_journal) values (9741, 3, '19:00', '20:00', 60, 9711, 1)");
    DemoClubRun(tr, "insert into service_job_tmpl (id_service_jobs, week_day, time_start, time_end, duration, id_performer, "
            "auto_journal) values (9742, 5, '18:30', '19:25', 55, 9712, 1)");
    // Unlike the group classes, this template names the member it is kept for (9722) and has
    // auto_journal off.
    DemoClubRun(tr, "insert into service_job_tmpl (id_service_jobs, week_day, time_start, time_end, duration, id_performer, "
            "id_orgs, auto_journal) values (9743, 3, '12:00', '13:00', 60, 9712, 9722, 0)");

    // Contract types in a group: a year with two typical services lines, a
    // month of mornings; the reminders switched on; a member's year contract
    // made from its type, with its lines and the reminders planned for it.
    DemoClubRun(tr, "insert into out_orgs_contract_types_gr (id, name, isdisabled) values (9751, 'Абонементы', 0)");
    // The year type carries the limits its contract is made with: 365 days, 150 visits and a
    // freeze of 7 to 30 days. The freeze of 10 days inserted further down lies within them.
    DemoClubRun(tr, "insert into out_orgs_contract_types (id, name, summary, days, visitors_count, max_sleep_days, min_sleep_days, "
            "iscommon, isdisabled, id_out_orgs_contract_types_gr) values (9752, 'Годовой абонемент', 36000, 365, 150, 30, 7, 1, 0, 9751)");
    // This type leaves the freeze limits out and adds hours instead, 07:00 to 12:00.
    DemoClubRun(tr, "insert into out_orgs_contract_types (id, name, summary, days, visitors_count, time_start, time_end, iscommon, "
            "isdisabled, id_out_orgs_contract_types_gr) values (9753, 'Утренний месяц', 3500, 30, 20, '07:00', '12:00', 0, 0, 9751)");
    // Lines of a type have prices of their own, below the services' list prices: 1000 against 1200
    // for yoga, 2200 against 2500 for the personal training. The summary of the type is a separate
    // figure, not their total: 24 * 1000 + 4 * 2200 = 32800, while the type says 36000.
    DemoClubRun(tr, "insert into out_orgs_ctypes_spec_sj (id_out_orgs_contract_types, id_service_jobs, price, quantity) values (9752, 9741, 1000, 24)");
    DemoClubRun(tr, "insert into out_orgs_ctypes_spec_sj (id_out_orgs_contract_types, id_service_jobs, price, quantity) values (9752, 9743, 2200, 4)");
    DemoClubRun(tr, "insert into out_orgs_ctypes_spec_sj (id_out_orgs_contract_types, id_service_jobs, price, quantity) values (9753, 9742, 900, 8)");
    // "matching" makes the section and the key identify the row, so a setting already present is
    // overwritten rather than doubled. The key is the single parameter; '1' switches the reminder
    // on.
    for (const char* key : {"BIRTHDAY", "DOGDAY5", "DOGDAY15", "DOGEVERYMONTH"})
        DemoClubRun(tr, "update or insert into ini (fsection, ident, fvalue) values ('ADDCONTACT', ?, '1') matching (fsection, ident)",
            {Variant(QString::fromLatin1(key))});
    // Holds a number of days rather than a switch: the reminder of the contract's end below is
    // planned 7 days before it.
    DemoClubRun(tr, "update or insert into ini (fsection, ident, fvalue) values ('ADDCONTACT', 'DOGDAYEND', '7') matching (fsection, ident)");
    // The days, the sum and the visits are copied by hand from type 9752, so a change to the type
    // has to be repeated here. The start date is the base of the reminder dates that follow.
    DemoClubRun(tr, "insert into out_orgs_contracts (id, id_orgs, date_doc, number_doc, date_start, days_end, summary, "
            "id_out_orgs_contract_types, id_manager, visitors_count, comments) values "
            "(9761, 9721, '2026-11-02', 'К-2026/1', '2026-11-02', 365, 36000, 9752, 9701, 150, 'годовой абонемент')");
    // The contract gets copies of its type's lines, here two, so the type's lines must already be
    // inserted. The journal later looks up the contract's own line ids, not those of the type.
    DemoClubRun(tr, "insert into out_orgs_spec_sj (id_out_orgs_contracts, id_service_jobs, price, quantity) "
            "select 9761, id_service_jobs, price, quantity from out_orgs_ctypes_spec_sj where id_out_orgs_contract_types = 9752");
    // Reminder dates are worked out from the start, 2026-11-02: 5 days give 11-07 and 15 days give
    // 11-17. The code tells the kinds of reminder apart, and 'DATESTART5' is used below to find
    // this row again.
    DemoClubRun(tr, "insert into contacts (date_doc, id_orgs, id_manager, info, id_out_orgs_contracts, code) values "
            "('2026-11-07', 9721, 9701, '5 дней с начала действия договора', 9761, 'DATESTART5')");
    DemoClubRun(tr, "insert into contacts (date_doc, id_orgs, id_manager, info, id_out_orgs_contracts, code) values "
            "('2026-11-17', 9721, 9701, '15 дней с начала действия договора', 9761, 'DATESTART15')");
    // Monthly reminders keep the day of the start, the 2nd, and share one code; two of them are
    // planned.
    DemoClubRun(tr, "insert into contacts (date_doc, id_orgs, id_manager, info, id_out_orgs_contracts, code) values "
            "('2026-12-02', 9721, 9701, '1 месяц с начала действия договора', 9761, 'EVERYMONTH')");
    DemoClubRun(tr, "insert into contacts (date_doc, id_orgs, id_manager, info, id_out_orgs_contracts, code) values "
            "('2027-01-02', 9721, 9701, '2 месяца с начала действия договора', 9761, 'EVERYMONTH')");
    // The end is the start plus 365 days, 2027-11-02, and 7 days less give 2027-10-26, in step
    // with DOGDAYEND.
    DemoClubRun(tr, "insert into contacts (date_doc, id_orgs, id_manager, info, id_out_orgs_contracts, code) values "
            "('2027-10-26', 9721, 9701, '7 дней до окончания действия договора', 9761, 'DATEEND')");
    // For the contacts journal: the first reminder done, a call planned by
    // hand for the day the demo is made and a meeting after it.
    DemoClubRun(tr, "insert into contacts_check (id, info_result) select id, 'Клиентка довольна, ходит на йогу' from contacts "
            "where id_out_orgs_contracts = 9761 and code = 'DATESTART5'");
    // Insert from a select: the type's id is found by its name, and with no such type the
    // statement would add no row and raise no error.
    DemoClubRun(tr, "insert into contacts (date_doc, time_doc, id_orgs, id_manager, id_contact_types, info) "
            "select current_date, '11:00', 9722, 9701, id, 'Напомнить о продлении абонемента' from contact_types where name = 'Звонок'");
    // Planned three days ahead of the day of filling, so it is still to come when the demo is
    // first opened.
    DemoClubRun(tr, "insert into contacts (date_doc, time_doc, id_orgs, id_manager, id_contact_types, info) "
            "select current_date + 3, '18:30', 9721, 9701, id, 'Пробное персональное занятие' from contact_types where name = 'Встреча'");
    // For the contracts journal: the year contract frozen for ten days, paid
    // in part after its deadline passed, with visits; a finished month's
    // contract of another member.
    DemoClubRun(tr, "update out_orgs_contracts set pay_deadline = '2026-11-30' where id = 9761");
    // Ten days from 2026-11-20, within the 7 to 30 days the year type allows.
    DemoClubRun(tr, "insert into out_orgs_contracts_sleep (id_out_orgs_contracts, date_start, days) values (9761, '2026-11-20', 10)");
    // The payment covers part of the contract: 20000 of 36000 leaves 16000 open.
    DemoClubRun(tr, "insert into in_payments (id, id_orgs, date_doc, number_doc, summary) values (9771, 9721, '2026-11-02', 'ПКО-1', 20000)");
    // A payment counts towards a contract through this joining row. The joined sum equals the
    // whole payment, so none of it is left over for another document.
    DemoClubRun(tr, "insert into in_payment_joins (id_in_payments, id_out_orgs_contracts, summary) values (9771, 9761, 20000)");
    // The same moment is bound twice, as the start and the end of the visit. The dates lie inside
    // the term of contract 9761.
    for (const char* dt : {"2026-11-05 19:40", "2026-11-12 19:35", "2026-11-24 19:50", "2026-12-03 19:45"})
        DemoClubRun(tr, "insert into visitors (id_orgs, dt_start, dt_end) values (9721, ?, ?)",
            {Variant(QString::fromLatin1(dt)), Variant(QString::fromLatin1(dt))});
    // Thirty days from 2026-09-01 end at the start of October. The terms repeat type 9753 by hand,
    // the hours among them; no lines are copied for this contract and no payment is joined to it.
    DemoClubRun(tr, "insert into out_orgs_contracts (id, id_orgs, date_doc, number_doc, date_start, days_end, summary, "
            "id_out_orgs_contract_types, id_manager, visitors_count, time_start, time_end, pay_deadline) values "
            "(9762, 9722, '2026-09-01', 'К-2026/2', '2026-09-01', 30, 3500, 9753, 9701, 20, '07:00', '12:00', '2026-09-05')");

    // The service journal around today (it opens from today on): yoga in the
    // morning with a member on her year contract's yoga line and two paying
    // directly, pilates in the evening with one participant's payment joined,
    // a personal training tomorrow, a cancelled class and yesterday's class.
    struct Event {
        // day counts from the day of filling: 0 is today, 1 tomorrow and -1 yesterday. The
        // performer is stated for the event itself and not taken from the service.
        int id, day, service, performer;
        const char *start, *end;
        // Turned into a moment of cancelling when stored; false gives null.
        bool cancelled;
    };
    // The hours repeat those of the weekly templates, so the journal looks as if it had been made
    // from them.
    const Event events[] = {
        {9781, 0, 9741, 9711, "09:00", "10:00", false}, {9782, 0, 9742, 9712, "18:30", "19:25", false},
        {9783, 1, 9743, 9712, "12:00", "13:00", false}, {9784, 2, 9741, 9711, "19:00", "20:00", true},
        {9785, -1, 9741, 9711, "19:00", "20:00", false},
    };
    // The offset is added to current_date by the database, so the days follow the server's clock.
    // clients_count is set for 9781 alone, to 4, and the moment of cancelling is a fixed date that
    // does not move with the event's day.
    for (const Event& e : events)
        DemoClubRun(tr, "insert into service_job_journal (id, date_doc, time_start, time_end, id_service_jobs, id_performer, clients_count, "
                "cancelled_dt) values (?, dateadd(? day to current_date), ?, ?, ?, ?, ?, ?)",
            {Variant(e.id), Variant(e.day), Variant(QString::fromLatin1(e.start)), Variant(QString::fromLatin1(e.end)), Variant(e.service),
             Variant(e.performer), e.id == 9781 ? Variant(4) : Variant::Null(),
             e.cancelled ? Variant(QStringLiteral("2026-12-01 10:00")) : Variant::Null()});
    // The price and the line id come from the contract's yoga line, so the sum is 1000 and not the
    // list price of 1200. The fixed id 9791 needs the select to find exactly one line, which holds
    // while the contract has one line for each service. The member's own times, 08:55 to 10:05,
    // are wider than the class.
    DemoClubRun(tr, "insert into service_job_journal_cl (id, id_service_job_journal, id_orgs, summary, id_out_orgs_contracts, id_out_orgs_spec_sj, "
            "time_start, time_end) select 9791, 9781, 9721, price, 9761, id, '08:55', '10:05' from out_orgs_spec_sj "
            "where id_out_orgs_contracts = 9761 and id_service_jobs = 9741");
    // Pays directly: the sum is the list price, no contract is named, and payment is due three
    // days after the day of filling.
    DemoClubRun(tr, "insert into service_job_journal_cl (id, id_service_job_journal, id_orgs, summary, pay_deadline, info) values "
            "(9792, 9781, 9723, 1200, dateadd(3 day to current_date), 'первое занятие')");
    DemoClubRun(tr, "insert into service_job_journal_cl (id, id_service_job_journal, id_orgs, summary) values (9793, 9781, 9724, 1200)");
    // The payment inserted at the end is joined to this row; the other participant of the same
    // class, 9795, gets none.
    DemoClubRun(tr, "insert into service_job_journal_cl (id, id_service_job_journal, id_orgs, summary) values (9794, 9782, 9722, 1000)");
    DemoClubRun(tr, "insert into service_job_journal_cl (id, id_service_job_journal, id_orgs, summary) values (9795, 9782, 9725, 1000)");
    // The same member and service as in the personal template above, at the list price.
    DemoClubRun(tr, "insert into service_job_journal_cl (id, id_service_job_journal, id_orgs, summary) values (9796, 9783, 9722, 2500)");
    // Yesterday's class is charged to the yoga line too, so the contract's 24 classes have two
    // participations against them.
    DemoClubRun(tr, "insert into service_job_journal_cl (id, id_service_job_journal, id_orgs, summary, id_out_orgs_contracts, id_out_orgs_spec_sj) "
            "select 9797, 9785, 9721, price, 9761, id from out_orgs_spec_sj where id_out_orgs_contracts = 9761 and id_service_jobs = 9741");
    // Dated on the day of filling, for the exact price of one pilates class.
    DemoClubRun(tr, "insert into in_payments (id, id_orgs, date_doc, number_doc, summary) values (9772, 9722, current_date, 'ПКО-2', 1000)");
    // The same joining table as for the contract, but filled through the participant's column:
    // 9794 is the participant, not the class.
    DemoClubRun(tr, "insert into in_payment_joins (id_in_payments, id_service_job_journal_cl, summary) values (9772, 9794, 1000)");
    // The one commit of the club: other transactions see its rows from here on, and
    // FillDemoServiceJournal, which FillWholeDemo calls next, starts after it.
    tr.Commit();
}
