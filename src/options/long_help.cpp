// Long help texts of the option rows, shown by the extended help.
#include <string_view>

#include "options/options.h"

namespace tolvan {

namespace {

// Supplies the longer description of an option row for the extended help. The texts stand in three
// lists, one for both modes and one for each single mode, and are tied to the option tables by the
// option name alone. longHelp finds out which table a row belongs to, searches that mode's list,
// then the common one, and falls back on the row's short help. The lists are constant and nothing
// is changed by a lookup, so calls may come in any order.
struct LongText {
    // Must be spelled exactly like optname in the option table, with the same case, the leading
    // '/' or '-' and the final ':' where the row has one. A misspelled name gives no error: "/Srs"
    // in place of "/Srs:" would simply not be found, and the extended help would show the short
    // help for that option. After renaming a row, rename its entry here as well.
    const char* name;
    // One running text without line breaks, because wrapText counts characters and does not notice
    // a newline inside. The /Pt text shows the effect at length 58: the window ends inside "(if",
    // the last blank in it is at index 55, so the first line stops after "2=gathering time" and
    // the remaining 44 characters form the second line. Being a string literal, the text lives as
    // long as the program, so its pointer can be handed out without a copy.
    const char* text;
};

// Texts that mean the same in both modes.
const LongText kCommon[] = {
    {"/hx",
     "Display the eXtended help: every option with its default value and a longer description, then the environment "
     "variables of interest."},
    {"/h",
     "Display the short help: every option with its default value and a one-line description, then the environment "
     "variables of interest."},
    {"/?x", "Same as /hx: display the eXtended help with the longer description of every option."},
    {"/?", "Same as /h: display the short help with a one-line description of every option."},
    {"-hx", "Same as /hx: display the eXtended help with the longer description of every option."},
    {"-h", "Same as /h: display the short help with a one-line description of every option."},
    {"/Sscm",
     "SnapShotCompareMode: when given as the very first argument, two earlier report files are compared and the added, "
     "deleted and changed entries are listed. Use 'tolvan /Sscm /h' for its own options."},
    {"/Dir:",
     "Directory request(s) to search, separated by ';'. Each request may carry its own DORA options (/a /s /Srd: /Srs: "
     "/Srz: /Wc:) that override the global ones for that request only. A bare argument without a leading '/' is taken "
     "as a /Dir: value. A host path that names an existing entry (/usr/share, demo/, demo/sub, ../x) is taken as "
     "that path where it has no other reading; where it reads as options (/s, /home is /h, /Dir:demo/s is demo with "
     "/s) a note says to write it in the C: form or after --, which ends the options: every later argument is a "
     "path. /Dir:@FILE reads the directories from FILE, one a line; /Dir:@- reads them from standard input."},
    {"/a",
     "Attribute mask of the entries admitted: letters of ADSHRTCOEVLPN#-*$ select or refuse entries by their attribute "
     "bits (D=directory, S=system, H=hidden, R=readonly, A=archive, ...). The empty default admits regular entries."},
    {"/s",
     "Subdirectory depth: NO=only the named entry, CUR=the current directory only, ALL=the whole subtree, nn=at most "
     "nn levels (2-99). A trailing X with h, s, hs or sh skips the contents of hidden and/or system directories."},
    {"/Srd:",
     "Range(s) of last-written dates of the admitted entries: ALL, -n (the last n days), curNweek or curNmonth (the "
     "current and N-1 previous weeks or months, N = 1 to 13), or explicit date ranges."},
    {"/Srs:",
     "Range of file sizes admitted, written low,high; ALL admits every size and $ as the high bound means no upper "
     "limit, for example /Srs:1000,$ for files of 1000 bytes or more."},
    {"/Srz:",
     "Range of extended-attribute sizes admitted, written low,high; ALL admits every size and $ as the high bound "
     "means no upper limit, for example /Srz:1,$ for entries that have EAs."},
    {"/Wc:",
     "Wildcard(s) the entry names must match, separated by ';'. Each wildcard is searched in every directory of the "
     "request; see /Wco for how a '\\' is pasted in front of it."},
    {"/00",
     "Zero the normal output options: every /Lf and /Lr option is set to 0 (the /Lrtbeg: and /Lrtend: titles to "
     "empty), and /Soo:, /Foo:, /Ve: and /Vn: to 0, so that only what is asked for after it is written."},
    {"/BD",
     "Initialize all options to their out-of-the-Box Defaults at this point of the command line: options written "
     "before /BD (also default arguments) are undone, options after it apply."},
    {"/Ce",
     "Route the messages: 0=stderr only, 1=combine stderr into the current output (useful for 'more'), 2=both the "
     "current output and stderr, 3=as 2 and also on the console."},
    {"/Dumpo:",
     "Dump the option settings: N=no dump, 2=brief list only, B=brief with run details, Y or A=all settings in help "
     "order, S=all settings sorted alphabetically. Append /C to continue the run after the dump instead of ending it."},
    {"/Of:",
     "Output file of the reports; stdout: writes to standard output. A suffix /A appends, /N requires a new file, /O "
     "overwrites, /M writes one file per report, /T writes begin and end banners with a time stamp into the file, /Y "
     "into the further files of /M."},
    {"/Pt", "ProcessTime records: 1=total run time, 2=gathering time (if applicable), 3=both, 4=all timing lines."},
    {"/Ve:",
     "Verbose level of the run lines written before the reports: 0=off, 1=basic, 2=also the symbolic translation of "
     "the command line, 3=also the default arguments, and higher levels add more details."},
    {"/Vn:", "Display the version line: 0=off, 1=basic version line, 2=all version details."},
    {"/List:",
     "List of report orders, separated by ';'. Each order is a set of LORA options (/Lf.. /Lr.. /Lx.. /o) that "
     "override the run settings for that report; /* starts from the run settings, /= from the previous report."},
    {"/Lfb",
     "Show the CRC-32 of the entry's extended attributes in the entry line: 0=off, 1=on (needs /Ecrc:y in a normal "
     "run)."},
    {"/Lfc", "Show the CRC-32 of the file data in the entry line: 0=off, 1=on (needs /Fcrc:y in a normal run)."},
    {"/Lfm",
     "Directory flag: 1=a trailing '\\' marks directory names, 2=also '.\\' and '\\.\\' forms are marked, 0=no mark."},
    {"/Lrlh", "ListingHead record of the report: 1=at its head, 2=at its tail, 3=both, 0=none."},
    {"/Lrll", "listingLabel record naming the report: 1=at its head, 2=at its tail, 3=both, 0=none."},
    {"/Lrlp",
     "ListOptionProc record showing the options used for the report: 1=at its head, 2=at its tail, 3=both, 0=none."},
    {"/Lrsl",
     "shorthandList: 1=list the short-hand codes that stand for the base path of each directory specification; 0=off."},
    {"/Lrtbeg:",
     "Title written at the beginning of the report; a '!' in it starts a new line, so several lines can be given. At "
     "most 128 characters; a '>' is not allowed."},
    {"/Lrtend:",
     "Title written at the end of the report; a '!' in it starts a new line, so several lines can be given. At most "
     "128 characters; a '>' is not allowed."},
};

// Used for rows outside the snapshot table. A snapshot row never gets a text from here, even when
// the name is the same, so an option that both modes have needs either one entry in the common
// list or an entry in each mode's list. Moving an entry to the common list shows it in both modes,
// unless a mode's own list still has that name. The order of the entries does not affect the help,
// which follows the option table.
const LongText kNormal[] = {
    {"/Ox0:",
     "eXport the host paths of the admitted entries (after the filters), each followed by a NUL byte, for xargs -0 "
     "and other readers of NUL-separated names: file[/N|/O], or - (stdout:) for standard output, which then holds "
     "the export alone (the reports go only to an /Of: file). Names keep their real bytes. /N (the default) refuses "
     "an existing file, /O replaces it when the run succeeds."},
    {"/Oxj:",
     "eXport JSON Lines: a header object (program, version, run time, command line, requests), one object per "
     "admitted entry (path in the program's and the host's form, kind, size, allocated bytes, times with "
     "nanoseconds, attributes, EA size, CRC and EA CRC with their status, search hits, link target) and a totals "
     "object. A name that is not valid UTF-8 is written as {\"bytes\":\"<base64>\"}. file[/N|/O] or - for "
     "standard output. The schema is doc/tolvan-export.schema.json."},
    {"/Oxn:",
     "eXport the admitted entries as ncdu JSON (format 1.2) for 'ncdu -f FILE' and 'gdu -f FILE': sizes, allocated "
     "sizes, inode, link count, owner, mode and last-write time, names as their real bytes; directories have the "
     "size 0 that the reports show. file[/N|/O] or - for standard output."},
    {"/b",
     "Bare listing: 0=off, 1=on. /b or /b1 is the same as /Bf1 (names only); together with a /s subtree search it "
     "lists full specifications like /Bf3."},
    {"/Bf",
     "Bare listing with the given /Lff file-specification form (1-6): all other fields, records and verbose lines are "
     "turned off. 0=off."},
    {"/Daws:",
     "First day of the week used by the curNweek date ranges: 0=Monday, 1=Tuesday, 2=Wednesday, 3=Thursday, 4=Friday, "
     "5=Saturday, 6=Sunday."},
    {"/Deo",
     "Directory entry handling: 0=default, 1=a request ending in '.\\' lists the directory entry '.', 2=a request for "
     "a directory lists the directory itself and not its contents."},
    {"/Ecrc:",
     "Compute the CRC-32 of every entry's extended attributes (Y or N); it runs the system EA utility and needs a "
     "scratch directory from /Tdir: or tolvanTmp."},
    {"/Eop", "Write the line ***EndOfProgram*** as the last output line of the run: 0=off, 1=on."},
    {"/f", "Full-specification bare listing: 0=off, 1=on; /f or /f1 is the same as /Bf3."},
    {"/Fcrc:",
     "Compute the CRC-32 of the data of every admitted file (Y or N); the values are shown with /Lfc and used to find "
     "duplicates."},
    {"/Foo:",
     "Found output option: 1=show the found and total found counts, 2=show the total found count only, 0=off."},
    {"/Html:",
     "Write one self-contained HTML page of the admitted entries to FILE: a treemap where each file's area is its "
     "bytes, directories nested, coloured by file type or by age, with the largest files and directories beside it. "
     "It opens from the file in a browser and loads nothing else."},
    {"/Laifs:",
     "When a file or directory specification is invalid: L=list a warning and go on, A=abort the run, Y=go on "
     "silently."},
    {"/Lamcd:", "When file specifications are found that differ only in case: A=abort the run, Y=go on."},
    {"/Lanf:", "When no (qualified) files are found: L=list a warning, A=abort the run, Y=go on silently, 0=ignore."},
    {"/Lanu:", "When non-unique file names are found: L=list a warning, A=abort the run, Y=go on silently, 0=ignore."},
    {"/Lasfw:",
     "When the content search warns about a file (cannot open, line too long, ...): L=list the warning, A=abort, S, T, "
     "Y, Z choose quieter handling, 0=ignore."},
    {"/Lasmw:",
     "When the /Sch: temporary memory limit is exceeded: A=abort, I=ignore, L=list a warning, S=skip silently."},
    {"/Mf:",
     "Miscellaneous flags: letters of BCZYXR2 switch features on, a '-' in front of a letter switches it off. /Mf: "
     "alone is the same as /Mf:BCZYXR2."},
    {"/Mf2:",
     "Second set of miscellaneous flags, digits 1-8; for example 2 silences the bad time-stamp warning and 3 lists "
     "only entries with bad time stamps."},
    {"/Nr:",
     "Entries without read access: 1=list them before the report, 2=exclude them, 3=as 2 but silently, 4=include them, "
     "5=as 4 but silently, 0=no check."},
    {"/Pfof:",
     "Output file of the preview records; stdout: writes to standard output. A suffix /A appends, /N requires a new "
     "file, /O overwrites, /T writes begin and end banners with a time stamp into the file."},
    {"/Pf",
     "Preview records written while gathering, one per admitted entry: 1=all fields, 2=as 1 without attributes and "
     "number, 3=number and file specification, 4=file specification only, and more forms; 0=off."},
    {"/Pi",
     "ProcessInfo records at the start and end of the run: 1=on the console, 2=to stderr, 3=*to stderr, 4=to stdout, "
     "and more forms; 0=off."},
    {"/Py:",
     "Priority of the run: *=no change, 0=lowest to 40=highest; 0-31 are in the idle class and 32-40 in the regular "
     "class."},
    {"/Sch:",
     "Search string(s) looked for in the data of every admitted file, line by line; only files with hits are admitted. "
     "/C makes a string case sensitive, /I case insensitive; '+' between strings requires both, '$' either."},
    {"/Schml:",
     "Maximum line length (80-4096) of the content search of /Sch:; longer lines are reported as a search warning (see "
     "/Lasfw:)."},
    {"/Scho:", "Search hits output: 1=a summary line per file, 2=the summary and the details of every hit, 0=off."},
    {"/Soo:",
     "Search output option: 1=show the non-default search settings, 2=show them for multiple strings, 3=always, and "
     "higher forms show more; 0=off."},
    {"/Src:",
     "File size range of the files whose CRCs are computed, written low,high like /Srs:; ALL computes them for every "
     "file."},
    {"/Tdir:",
     "Temporary directory used for the scratch files of /Ecrc:y; when not set, the environment variable tolvanTmp is "
     "used. It must name an existing directory."},
    {"/Tis", "Write the current time stamp line: 0=off, 1=time stamp, and higher forms for other positions."},
    {"/Wco",
     "/Wc: option: 0=paste a '\\' in front of a wildcard that has none, 1=don't paste a '\\' (the wildcard is taken as "
     "written)."},
    {"/Xr1:",
     "Exclude entries by suffix(es), separated by ';'; /prefix/ and /dirPrefix/ items exclude by name prefix or "
     "directory prefix. A leading '@' (escaped as '#@') reads the list from a file."},
    {"/Xr2:",
     "Exclude files by suffix(es) or /prefix/ items from computing CRCs, separated by ';'; the files are still "
     "listed."},
    {"/Yme",
     "'?' entry handling: 0=default, 1=a request ending in '?.' is taken as '?', 2=a request for '?' is not a "
     "wildcard, 3=as 2 but keep the /s setting."},
    {"/Lfa",
     "Attribute field form: 1=T----z, 2=T-d---z, 3=directory letters, 4=Tx!z, 5=*z and more forms up to 8; 0=off, "
     "*=the run setting."},
    {"/Lfd", "Date field form: 1=mm-dd-yy, 2=yyyy-mm-dd, 4=yyyymmdd and other forms up to 5; 0=off."},
    {"/Lff",
     "File specification field: 1=relative file specification, 2=relative to the request path, 3=full specification, 5 "
     "and 6 other forms; 0=off."},
    {"/Lfh",
     "Hint string field: a short code of the entry's directory, hidden and system state; the forms 1-8 choose its "
     "format, for example 4=[DCC(+|-)SHC,DH]; 0=off."},
    {"/Lfi", "Indent the entry by its directory level: 1=4 spaces per level, 2=8 spaces, ... 9=36 spaces; 0=off."},
    {"/Lfl", "Directory level field: 1=the level, 2=the level relative to the request, 3=both; 0=off."},
    {"/Lfn",
     "File name field: 1=name.ext, 2=as 1 in a fixed format, 3=1 followed by '/', 4=2 followed by '/', and more forms; "
     "0=off."},
    {"/Lfp", "Content search count field: 1=show the number of search hits of the file; 0=off."},
    {"/Lfq", "Space shim between fields: 0=off, 1=one space, 2=two spaces, ... 9=nine spaces."},
    {"/Lfr",
     "Reference number field: 1=normal, 2=1 with sign, 3 and 4 with commas, 5 and 6 in base 62, 7 another form; "
     "0=off."},
    {"/Lfs", "File size field: 1=with <DIR> for directories, 2=numeric, 3=1 with commas, 4=2 with commas; 0=off."},
    {"/Lft", "Time field form: 1=hh:mm with a mark, 2=hh:mm:ss; 0=off."},
    {"/Lfu", "Unique file field: 1=show the unique-file mark set by /Lxuf:; 0=off."},
    {"/Lfx", "Entry number field: 1=8 digits, 2=7 digits, 3=6 digits, 4=5 digits, 5=4 digits, 6=another width; 0=off."},
    {"/Lfy", "'?' flag: 1=a trailing '.' marks entries found by a '?' request; 0=off."},
    {"/Lfz", "Extended-attribute size field: 1=regular, 2=1 with commas, 3=1 compact, 4=2 compact; 0=off."},
    {"/Lrab", "Record line with the count and sizes of the entries that have the archive bit set: 1=on, 0=off."},
    {"/Lrcb", "Record line with the count and sizes of the entries that have all attribute bits clear: 1=on, 0=off."},
    {"/Lrdi",
     "Drive information records: 1=file system, 2=used space, 3=totals, 4=1+2+3, 5=totals only, 6=all, 7=another form; "
     "0=off."},
    {"/Lref", "Record line with the count of the files that have a non-zero extended-attribute size: 1=on, 0=off."},
    {"/Lrgt", "Grand total records over all requests: 0=off, 1=as needed (more than one request), 2=always."},
    {"/Lrhb", "Record line with the count and sizes of the entries that have the hidden bit set: 1=on, 0=off."},
    {"/Lrhe", "Record lines of the hidden and system entries: 1=directories, 2=all entries; 0=off."},
    {"/Lrlt", "Record line with the processing time of the current /List: entry: 1=on, 0=off."},
    {"/Lrms", "Warning and error message counts: 1=when not zero, 2=always (also in the gt> and GT> totals); 0=off."},
    {"/Lrnd", "Record line with the number of directories: 1=on, 0=off."},
    {"/Lrne", "Record line with the number of entries: 1=on, 0=off."},
    {"/Lrnf", "Record line with the number of files: 1=on, 0=off."},
    {"/Lrns",
     "Number of entries searched by /Sch:: 1=files before the search, 2=1 always, 3=bytes searched, 4=3 always; "
     "0=off."},
    {"/Lrrb", "Record line with the count and sizes of the entries that have the read-only bit set: 1=on, 0=off."},
    {"/Lrrs", "Request summary lines: 1=label and details, 2=details and totals, 3=1+2, 4=totals only; 0=off."},
    {"/Lrsb", "Record line with the count and sizes of the entries that have the system bit set: 1=on, 0=off."},
    {"/Lrse", "Record line with the sum of the extended-attribute sizes: 1=on, 0=off."},
    {"/Lrsf", "Record line with the sum of the file sizes: 1=on, 0=off."},
    {"/Lrtr", "Record lines of the entries below hidden or system directories: 1=directories, 2=all entries; 0=off."},
    {"/Lrts", "Record line with the total size, file lengths plus extended-attribute sizes: 1=on, 0=off."},
    {"/Lrzb",
     "Record lines of the entries with other attribute bits set: 1=show when not zero, 2=total only, 3=all; 0=off."},
    {"/Lrzz", "zz> records of directories: 1=list the total, 2=1 and the details; 0=off."},
    {"/Lxcs:", "Commas in the numbers of the /Lr record lines: 0=no commas, 1=commas."},
    {"/Lxkt:", "K trip point of the size fields: 0=regular, 1=like the directory fields."},
    {"/Lxlo:",
     "Layout of the horizontal fields: the letters of ABCDFHILMNPQRSTUXYZ give the order of the /Lf fields in the "
     "entry line, and a field whose letter is missing is not shown (the 'master' on/off switch of the /Lf options)."},
    {"/Lxmf:",
     "Miscellaneous flags of the report, letters and digits of 123456789CDFHILNPQRSTWYZ; for example F and R choose "
     "how summary labels show paths, N marks a bare listing."},
    {"/Lxo:", "/Lxo: is an alias for '/o' and sets the same order setting; see /o."},
    {"/Lxpo:",
     "Primary order of the report: N=by name, AR/DR=ascending/descending reference, NX/AX/DX=by extension, AF/DF=by "
     "file, with L and U forms, *OFF=no order, *DUPS-ASC and *DUPS-DES list possible duplicates."},
    {"/Lxrst:", "Request summary type: 0=summaries by directory per request, 1=one summary per request type."},
    {"/Lxtl:", "Top level '.' entry of a request: 0=don't list it, 1=list it and adjust the totals."},
    {"/Lxuf:",
     "Unique file marking by the letters of KDSCZBA (the fields compared), '-' switches a letter off; *OFF=no marking. "
     "/Lxuf: alone is the same as /Lxuf:KDSCZBA."},
    {"/Lxufao:",
     "Attribute letters of ADSHRTCOEVLPN#- that the unique-file comparison of /Lxuf: also takes into account."},
    {"/o",
     "Order of the entries within the primary order: letters of GNEDSZRFJP (group, name, extension, date, size, EA "
     "size, reference, ...), '-' in front of a letter reverses it."},
};

// Searched before the common list, so an entry here replaces the common text for the compare mode
// only: /Dumpo: stands in both, and the compare help shows this one. Entries are needed where the
// same value means something else: /Lfd with 1 is mm-dd-yy in the normal list but yyyy-mm-dd here.
// An option without an entry here, such as /Of:, gets its common text if the snapshot table has a
// row for it. When a common text is changed, check that an entry here does not need the same
// change.
const LongText kSnapshot[] = {
    {"/Oxj:",
     "eXport the changes of the compare as JSON Lines: a header object, one object per added, deleted or changed "
     "entry (its path and each changed field with its old and new value) and a totals object. file[/N|/O] or - for "
     "standard output."},
    {"/Crlp:",
     "Compare request list primary: the request lists of the /Ssnf: file to compare, separated by ';'; their number "
     "must match the /Crls: lists."},
    {"/Crls:",
     "Compare request list secondary: the request lists of the /Sspf: file to compare, separated by ';'; their number "
     "must match the /Crlp: lists."},
    {"/Dumpo:",
     "Dump the /Sscm option settings: Y=dump in brief mode, N=no dump. Append /C to continue the compare after the "
     "dump instead of ending it."},
    {"/Html:",
     "Write one self-contained HTML page of the compare of the first /List: request to FILE: a treemap of the newer "
     "snapshot's entries (deleted ones by their old size) coloured by change, each directory's net change in bytes "
     "and counts, and the largest changes."},
    {"/Ssnf:",
     "New snapshot file (input): an earlier report file that is compared against the previous snapshot file of "
     "/Sspf:."},
    {"/Sspf:",
     "Previous snapshot file (input): an earlier report file that the new snapshot file of /Ssnf: is compared "
     "against."},
    {"/Lfa",
     "Attribute field form of the compare lines: 1=as 8, 3=directory letters (ahsr), 7=hexadecimal code, 8=hexadecimal "
     "code with letters; 0=off."},
    {"/Lfd", "Date field form of the compare lines: 1=yyyy-mm-dd, 2=as 1; 0=off."},
    {"/Lff",
     "File specification field of the compare lines: 1=relative file specification, 3=full specification; 0=off."},
    {"/Lfh", "Hint string field of the compare lines: 1=[SHC] as 4 characters, 8=as 1; 0=off."},
    {"/Lfn", "File name field of the compare lines: 1=the first 30 characters and '/', 6=as 1; 0=off."},
    {"/Lfp", "Delta file size field: 1=the size change, 2=the change as a percentage, 3=both; 0=off."},
    {"/Lfr", "Reference number field of the compare lines: 1=reference number with sign, 2=as 1; 0=off."},
    {"/Lfs", "File size field of the compare lines: 1=with <DIR> and commas, 3=as 1; 0=off."},
    {"/Lft", "Time field of the compare lines: 1=hh:mm:ss, 2=as 1; 0=off."},
    {"/Lfu", "Unique field of the compare lines: 1=show whether the entry was added, changed or deleted; 0=off."},
    {"/Lfx",
     "Entry number field of the compare lines: 1=8 digits, 2=7 digits, 3=6 digits, 4=5 digits, 5=4 digits, and more "
     "widths; 0=off."},
    {"/Lfz", "Extended-attribute size field of the compare lines: 1=regular with commas, 2=as 1; 0=off."},
    {"/Lrto", "Snapshot totals records: 0=off, 1=totals over all compare records, 2=as 1 and force the /Lxspc: style."},
    {"/Lxcf:",
     "Snapshot compare fields: the letters of DAZBSCK choose which fields decide that an entry has changed. /Lxcf: "
     "alone is the same as /Lxcf:DAZBSCK."},
    {"/Lxlo:",
     "Layout of the horizontal fields of the compare lines: the letters of ABCDFHMNPRSTUXZ give the field order, and a "
     "field whose letter is missing is not shown."},
    {"/Lxmf:",
     "Miscellaneous flags of the compare report, digits of 23456; for example 2 ignores the date changes of "
     "directories."},
    {"/Lxsrdd:",
     "Direction of the size deltas listed: *=all, -=negative and zero changes, +=positive and zero changes."},
    {"/Lxsrds:", "Range of the size deltas listed, written low,high like /Srs:; ALL lists every change."},
    {"/Lxsrdp:", "Range of the percentage changes listed: OFF, a size range, or a count, a comma and a size range."},
    {"/Lxspc:", "Show the previous change record (from /Sspf:) below every changed entry: 0=off, 1=show."},
    {"/Lxuff:",
     "Unique file visible filter: only the entries whose unique marks are among the letters of KDSCZBA-*$ are listed."},
    {"/Lxut:",
     "Unique types listed: A=added (new) entries, C=changed entries, D=deleted entries, any combination of ACD."},
    {"/Lxxao:",
     "Ignore changes of these /Lfa attributes (letters of ADHRSTCOEVLPN#), or *ALL to ignore every attribute change."},
    {"/Lxxbo:", "Exclude the records with negative /Lfb (EA CRC) values of the kinds 1-4."},
    {"/Lxxco:", "Exclude the records with negative /Lfc (file CRC) values of the kinds 1-5."},
    {"/Lxxso:", "Exclude the records with negative /Lfs (file size) values: 1=on."},
    {"/Lxxzo:", "Exclude the records with negative /Lfz (EA size) values: 1=on."},
};

// Goes through the list from the start and returns the first entry with this name, so a second
// entry with the same name would never be shown. The result points to the constant text itself and
// needs no release. The search is linear, which is enough for help output, where helpRows asks
// once for each row.
const char* find(std::span<const LongText> texts, std::string_view name) {
    // Compares the characters and the full length, not the pointers. "/h" therefore does not match
    // "/hx", and it makes no difference which of the two stands first. The name of an entry must
    // not be null, because the comparison reads it up to its end.
    for (const auto& t : texts)
        if (name == t.name) return t.text;
    // Not an error: null tells longHelp to go on to the next source.
    return nullptr;
}

// Decides by the address of the row, not by its name, since names such as /Lfd have a text for
// each mode and could not tell the tables apart. The caller must therefore pass a reference to the
// table's own element. A copy of a snapshot row lies outside the table, would be taken for a
// normal row and would get the normal text.
bool inTable(std::span<const OptionEntry> table, const OptionEntry& row) {
    // The upper bound is exclusive: in a table of 3 rows the addresses of rows 0 to 2 pass and the
    // one after them fails. An empty table is ruled out first, so no row can belong to it.
    return !table.empty() && &row >= table.data() && &row < table.data() + table.size();
}

}  // namespace

// Tries the sources from the most specific to the most general and returns the first text found.
// The result is null only if shortHelp is null, and helpRows builds a std::string from it, so
// every row that can end up with its short help must have one. The caller doesn't own the returned
// text: it is either a literal of this file or the row's own shortHelp.
const char* longHelp(const OptionEntry& row) {
    // The extended help passes headings through here too. Their line is kept in shortHelp, and
    // returning it before the search means that a heading is never matched against the option
    // names, whatever its optname holds.
    if (row.isHeading()) return row.shortHelp;
    const char* text = nullptr;
    // Only the snapshot table is tested; any other row counts as normal. For the /Lfu row of the
    // snapshot table this finds "Unique field of the compare lines", while the /Lfu row of the
    // normal table gives the text about the mark set by /Lxuf:. A third table with its own texts
    // would need a test of its own here, or its rows would be described as normal ones.
    if (inTable(snapshotTable(), row))
        text = find(kSnapshot, row.optname);
    else
        text = find(kNormal, row.optname);
    // Runs only when the mode's list had nothing, which is what lets a mode replace a common text.
    // For the /Wc: row of the normal table the first search gives null, as the name is not in that
    // list, and the text comes from here. Searching this list first would give the compare mode
    // the common /Dumpo: text, whose values differ from those in its own entry.
    if (!text) text = find(kCommon, row.optname);
    // A new option row works in the extended help before it has a long text: its short help is
    // shown in that place. For the same reason a forgotten or misspelled entry shows up only as a
    // shorter description, so look at the extended help of both modes after changing option names.
    return text ? text : row.shortHelp;
}

}  // namespace tolvan
