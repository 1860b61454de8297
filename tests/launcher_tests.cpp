// The game launcher: the drive scan and search on folders of the test's own
// (the drive roots and types come through the launcher's drive seam), real
// confirmation boxes answered as the user would, and the stand-in game.
#include <winsock2.h>

#include <commctrl.h>

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "engine/master_update.h"
#include "engine/server_table.h"
#include "launcher/folder_picker.h"
#include "launcher/game_launcher.h"
#include "launcher/join_link.h"
#include "launcher/known_places.h"
#include "resources/resource.h"
#include "settings/password_store.h"
#include "settings/settings.h"
#include "settings/settings_store.h"
#include "tests/message_pump.h"
#include "tests/ui_test_support.h"
#include "ui/free_place_wait.h"
#include "ui/join_dialog.h"
#include "ui/link_join.h"
#include "ui/main_window.h"
#include "ui/server_list.h"
#include "ui/status_bar.h"

namespace {

// The folder that holds the drives of a test, and drives that a test has
// put elsewhere.
std::wstring drivesFolder;
std::map<wchar_t, std::wstring> drivesElsewhere;

std::wstring RootOf(wchar_t letter)
{
    if (drivesElsewhere.count(letter))
        return drivesElsewhere[letter];
    return drivesFolder + std::wstring(1, static_cast<wchar_t>(towlower(letter))) + L"\\";
}

void TestDriveRoot(wchar_t letter, wchar_t* root, int rootSize)
{
    lstrcpynW(root, RootOf(letter).c_str(), rootSize);
}

// C and E are fixed disks, D a CD drive; no other letter has a drive.
UINT WINAPI TestDriveType(LPCWSTR root)
{
    if (RootOf(L'C') == root || RootOf(L'E') == root)
        return DRIVE_FIXED;
    if (RootOf(L'D') == root)
        return DRIVE_CDROM;
    return DRIVE_NO_ROOT_DIR;
}

void MakeFolders(const std::wstring& path)
{
    for (size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1))
        CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
}

void MakeFile(const std::wstring& path, const char* content = "not a program")
{
    MakeFolders(path);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written;
    WriteFile(file, content, lstrlenA(content), &written, nullptr);
    CloseHandle(file);
}

std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.rfind(L'\\') + 1);
}

void PlaceStandInGame(const std::wstring& path)
{
    MakeFolders(path);
    CopyFileW((ProgramFolder() + L"stand_in_game.exe").c_str(), path.c_str(), FALSE);
}

struct ShownBox {
    std::wstring caption;
    std::wstring text;
};

std::vector<ShownBox> shownBoxes;
std::deque<int> answers;  // for Yes/No questions; No once they run out
std::vector<std::wstring> statusLines;
WNDPROC statusBarProc;

LRESULT CALLBACK RecordStatusLines(HWND bar, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == SB_SETTEXTW && LOBYTE(wParam) == 0)
        statusLines.push_back(reinterpret_cast<const wchar_t*>(lParam));
    return CallWindowProcW(statusBarProc, bar, message, wParam, lParam);
}

// Answers every box that the launcher shows, from the box's own loop.
void CALLBACK AnswerBoxes(HWND, UINT, UINT_PTR, DWORD)
{
    const wchar_t* captions[] = {L"Quake II Location", L"Can't find Quake II", L"Couldn't find Quake II",
                                 L"Couldn't start Quake II", L"Server Full", L"Browse for Quake II"};
    for (const wchar_t* caption : captions) {
        HWND box = FindWindowW(L"#32770", caption);
        if (box == nullptr || !IsWindowEnabled(box))
            continue;
        wchar_t text[2048];
        GetDlgItemTextW(box, 0xFFFF, text, 2048);
        shownBoxes.push_back({caption, text});
        int answer = lstrcmpW(caption, L"Can't find Quake II") == 0 ? IDNO : IDOK;
        if (lstrcmpW(caption, L"Quake II Location") == 0 || lstrcmpW(caption, L"Server Full") == 0 ||
            lstrcmpW(caption, L"Browse for Quake II") == 0) {
            answer = answers.empty() ? IDNO : answers.front();
            if (!answers.empty())
                answers.pop_front();
        }
        EnableWindow(box, FALSE);
        PostMessageW(box, WM_COMMAND, answer, 0);
    }
}

std::wstring Question(const std::wstring& directory)
{
    return L"Quarrix Server Browser found 'quake2.exe' in:\r\n\t" + directory + L"\r\nIs this the one you wish to use?";
}

const wchar_t* const ProgramFolderVariables[] = {L"ProgramFiles", L"ProgramFiles(x86)", L"ProgramW6432"};

class LauncherTest : public ServerViewsTest {
protected:
    wchar_t startDirectory[MAX_PATH];
    std::wstring savedFolders[3];
    UINT_PTR answerTimer = 0;
    ScratchFolder drives;

    void SetUp() override
    {
        ServerViewsTest::SetUp();
        ASSERT_FALSE(drives.path.empty()) << "no scratch folder could be made";
        drivesFolder = drives.path;
        drivesElsewhere.clear();
        GetCurrentDirectoryW(MAX_PATH, startDirectory);
        FormDriveRoot = TestDriveRoot;
        DriveTypeOf = TestDriveType;
        // The Program Files folders the search looks in are the test's own.
        for (int variable = 0; variable < 3; variable++) {
            savedFolders[variable].resize(MAX_PATH);
            DWORD length = GetEnvironmentVariableW(ProgramFolderVariables[variable], &savedFolders[variable][0],
                                                   MAX_PATH);
            savedFolders[variable].resize(length < MAX_PATH ? length : 0);
            SetEnvironmentVariableW(ProgramFolderVariables[variable],
                                    variable == 0 ? (drives.path + L"programs").c_str() : nullptr);
        }
        shownBoxes.clear();
        answers.clear();
        statusBarProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(StatusBar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordStatusLines)));
        answerTimer = SetTimer(nullptr, 0, 20, AnswerBoxes);
        ServerRecord record = AnsweredRecord(L"Target", 1, 8, 20);
        record.address = inet_addr("192.0.2.10");
        record.port = 960;
        ShowRecords({record});
        statusLines.clear();
    }

    void TearDown() override
    {
        KillTimer(nullptr, answerTimer);
        if (IsWindow(StatusBar))
            SetWindowLongPtrW(StatusBar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(statusBarProc));
        for (int variable = 0; variable < 3; variable++)
            SetEnvironmentVariableW(ProgramFolderVariables[variable],
                                    savedFolders[variable].empty() ? nullptr : savedFolders[variable].c_str());
        // The scratch folder cannot go while it is the current directory.
        SetCurrentDirectoryW(startDirectory);
        ServerViewsTest::TearDown();
    }

    // The double-click alone: a search it starts goes on beside the window.
    void StartDoubleClick(int item)
    {
        NMITEMACTIVATE activation = {};
        activation.hdr.hwndFrom = ServerList;
        activation.hdr.idFrom = IDC_SERVER_LIST;
        activation.hdr.code = NM_DBLCLK;
        activation.iItem = item;
        SendMessageW(MainWindow, WM_NOTIFY, IDC_SERVER_LIST, reinterpret_cast<LPARAM>(&activation));
    }

    // The double-click and all that follows from it, a search included.
    void DoubleClick(int item)
    {
        StartDoubleClick(item);
        EXPECT_TRUE(PumpUntil([] { return !GameSearchRunning(); }, 30000, MainWindow)) << "the search did not end";
    }

    std::vector<std::wstring> OfferedDirectories()
    {
        std::vector<std::wstring> offered;
        const std::wstring prefix = L"Quarrix Server Browser found 'quake2.exe' in:\r\n\t";
        for (const ShownBox& box : shownBoxes) {
            if (box.caption == L"Quake II Location")
                offered.push_back(box.text.substr(prefix.size(), box.text.find(L"\r\nIs") - prefix.size()));
        }
        return offered;
    }

    bool StatusShown(const std::wstring& line)
    {
        return std::find(statusLines.begin(), statusLines.end(), line) != statusLines.end();
    }
};

// What the game recorded: its command line and its current directory.
std::vector<std::wstring> LaunchRecord(const std::wstring& folder)
{
    std::wstring path = folder + L"launch.txt";
    // The game writes its record under another name, then renames it over
    // any earlier one; under Wine the name is missing for a moment then.
    HANDLE file = INVALID_HANDLE_VALUE;
    PumpUntil(
        [&path, &file] {
            file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            return file != INVALID_HANDLE_VALUE;
        },
        10000);
    wchar_t text[2048] = {};
    DWORD read = 0;
    ReadFile(file, text, sizeof(text) - sizeof(wchar_t), &read, nullptr);
    CloseHandle(file);
    std::wstring all(text);
    std::vector<std::wstring> lines;
    for (size_t start = 0, end; (end = all.find(L'\n', start)) != std::wstring::npos; start = end + 1)
        lines.push_back(all.substr(start, end - start));
    return lines;
}

// The order in which a depth-first walk meets directories holding a file
// named like the game, entries taken as the file system delivers them.
void MatchingDirectories(const std::wstring& folder, std::vector<std::wstring>* found)
{
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((folder + L"*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        std::wstring name = entry.cFileName;
        bool directory = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (directory && name != L"." && name != L"..")
            MatchingDirectories(folder + name + L"\\", found);
        else if (!directory && _wcsicmp(name.c_str(), L"quake2.exe") == 0)
            found->push_back(folder);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
}

TEST_F(LauncherTest, DoubleClickBesideTheRowsOrOnAStaleRowDoesNothing)
{
    HCURSOR cross = LoadCursorW(nullptr, IDC_CROSS);
    SetCursor(cross);
    DoubleClick(-1);
    EXPECT_EQ(GetCursor(), cross);

    // A row whose record lies beyond the table.
    LONG count = ServerTable.count;
    ServerTable.count = 0;
    DoubleClick(0);
    ServerTable.count = count;
    EXPECT_EQ(GetCursor(), cross);
    PumpPending(MainWindow);
    EXPECT_TRUE(shownBoxes.empty());
    EXPECT_TRUE(statusLines.empty());
    EXPECT_TRUE(IsWindow(MainWindow));
}

TEST_F(LauncherTest, ConfirmedGameStartsConnectedAndIsRemembered)
{
    std::wstring folder = RootOf(L'C') + L"Games\\Q2\\";
    PlaceStandInGame(folder + L"quake2.exe");
    MakeFile(RootOf(L'C') + L"Other\\notes.txt");
    answers = {IDYES};
    DoubleClick(0);

    EXPECT_EQ(OfferedDirectories(), std::vector<std::wstring>{folder});
    ASSERT_EQ(shownBoxes.size(), 1u);
    EXPECT_EQ(shownBoxes[0].text, Question(folder));
    EXPECT_STREQ(GamePath, folder.c_str());
    EXPECT_TRUE(StatusShown(L"Trying to find quake2.exe on " + RootOf(L'C') + L"..."));
    EXPECT_EQ(statusLines.back(), L"Starting Quake II...");
    EXPECT_FALSE(IsWindow(MainWindow));

    std::vector<std::wstring> launch = LaunchRecord(folder);
    ASSERT_EQ(launch.size(), 2u);
    EXPECT_EQ(launch[0], L"\"" + folder + L"quake2.exe\" +set game \"quarrix\" +connect \"192.0.2.10:960\"");
    EXPECT_EQ(launch[1], folder.substr(0, folder.size() - 1));

    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, SettingsKeyName, 0, KEY_READ, &key), ERROR_SUCCESS);
    wchar_t stored[PathSize] = {};
    DWORD size = sizeof(stored) - sizeof(wchar_t);
    RegQueryValueExW(key, L"Quake II Directory", nullptr, nullptr, reinterpret_cast<BYTE*>(stored), &size);
    RegCloseKey(key);
    EXPECT_EQ(stored, folder);
}

TEST_F(LauncherTest, SearchGoesDepthFirstAndOffersOnlyFiles)
{
    std::wstring c = RootOf(L'C');
    MakeFile(c + L"upper\\QUAKE2.EXE");
    MakeFile(c + L"quake2.exe\\inside\\quake2.exe");
    MakeFile(c + L"mixed\\zzz\\deep\\Quake2.Exe");
    MakeFile(c + L"mixed\\quake2.exe");
    MakeFile(c + L"mixed\\aaa\\quake2.exe");
    MakeFile(c + L"plain\\readme.txt");
    std::vector<std::wstring> expected;
    MatchingDirectories(c, &expected);
    ASSERT_EQ(expected.size(), 5u);

    DoubleClick(0);
    EXPECT_EQ(OfferedDirectories(), expected);
    for (const std::wstring& offered : OfferedDirectories())
        EXPECT_NE(offered, c) << "the directory named quake2.exe was offered";
    EXPECT_EQ(statusLines.back(), L"Couldn't find a Quake II executable! Looked in 4 places and searched 2 drives.");
    ASSERT_FALSE(shownBoxes.empty());
    EXPECT_EQ(shownBoxes.back().caption, L"Can't find Quake II");
    EXPECT_EQ(shownBoxes.back().text,
              L"Unable to find your Quake II executable!\r\n\r\nYou can't join a server until you have specified where "
              L"Quake II is on your system.\n\nTry setting the executable name manually in the config if you have a "
              L"different executable name.\r\n\r\nBrowse for the folder that holds it?");
    EXPECT_STREQ(GamePath, L"");
    EXPECT_TRUE(IsWindow(MainWindow));

    // The next double-click searches again from the first drive, and asks
    // about no folder the player has turned down.
    shownBoxes.clear();
    statusLines.clear();
    DoubleClick(0);
    EXPECT_TRUE(OfferedDirectories().empty());
    EXPECT_TRUE(StatusShown(L"Trying to find quake2.exe on " + c + L"..."));
}

TEST_F(LauncherTest, OnlyFixedDrivesAreSearchedUntilOneIsConfirmed)
{
    MakeFile(RootOf(L'C') + L"games\\quake2.exe");
    MakeFile(RootOf(L'D') + L"quake2.exe");
    PlaceStandInGame(RootOf(L'E') + L"q2\\quake2.exe");
    answers = {IDNO, IDYES};
    DoubleClick(0);
    EXPECT_EQ(OfferedDirectories(),
              (std::vector<std::wstring>{RootOf(L'C') + L"games\\", RootOf(L'E') + L"q2\\"}));
    std::vector<std::wstring> tried;
    for (const std::wstring& line : statusLines) {
        if (line.rfind(L"Trying to find", 0) == 0)
            tried.push_back(line);
    }
    EXPECT_EQ(tried, (std::vector<std::wstring>{L"Trying to find quake2.exe on " + RootOf(L'C') + L"...",
                                                L"Trying to find quake2.exe on " + RootOf(L'E') + L"..."}));
    EXPECT_STREQ(GamePath, (RootOf(L'E') + L"q2\\").c_str());
    EXPECT_FALSE(IsWindow(MainWindow));
}

TEST_F(LauncherTest, ConfirmationOnTheFirstDriveEndsTheScan)
{
    PlaceStandInGame(RootOf(L'C') + L"games\\quake2.exe");
    MakeFile(RootOf(L'E') + L"q2\\quake2.exe");
    answers = {IDYES};
    DoubleClick(0);
    EXPECT_EQ(OfferedDirectories(), std::vector<std::wstring>{RootOf(L'C') + L"games\\"});
    EXPECT_FALSE(StatusShown(L"Trying to find quake2.exe on " + RootOf(L'E') + L"..."));
}

TEST_F(LauncherTest, ConfiguredDirectoryWithoutTheGame)
{
    struct Case {
        std::wstring gamePath;
        std::wstring executablePath;
    };
    std::wstring games = RootOf(L'C') + L"Games";
    CreateDirectoryW(games.c_str(), nullptr);
    MakeFile(RootOf(L'C') + L"elsewhere\\quake2.exe");
    const Case cases[] = {{games + L"\\", games + L"\\quake2.exe"}, {games, games + L"\\quake2.exe"}};
    for (const Case& test : cases) {
        lstrcpyW(GamePath, test.gamePath.c_str());
        shownBoxes.clear();
        statusLines.clear();
        DoubleClick(0);
        EXPECT_TRUE(OfferedDirectories().empty());
        EXPECT_EQ(statusLines.back(), L"Couldn't find quake2.exe! Check your config.");
        ASSERT_EQ(shownBoxes.size(), 1u);
        EXPECT_EQ(shownBoxes[0].caption, L"Couldn't find Quake II");
        EXPECT_EQ(shownBoxes[0].text,
                  L"Error: Couldn't find a Quake II executable:\r\n\r\n\t" + test.executablePath + L": File Not Found");
        EXPECT_STREQ(GamePath, test.gamePath.c_str());
        EXPECT_TRUE(IsWindow(MainWindow));
    }
}

TEST_F(LauncherTest, PathsTooLongForTheGameAreReportedMissing)
{
    std::wstring directory = L"C:\\" + std::wstring(240, L'd') + L"\\";
    lstrcpyW(GamePath, directory.c_str());
    lstrcpyW(GameExecutable, L"a-long-game-name.exe");
    DoubleClick(0);
    ASSERT_EQ(shownBoxes.size(), 1u);
    EXPECT_EQ(shownBoxes[0].text, L"Error: Couldn't find a Quake II executable:\r\n\r\n\t" + directory +
                                      L"a-long-game-name.exe: File Not Found");
    EXPECT_TRUE(IsWindow(MainWindow));
}

// A game that cannot be started is reported, and the browser stays.
TEST_F(LauncherTest, NonProgramIsReportedAndTheBrowserStays)
{
    std::wstring folder = RootOf(L'C') + L"Broken\\";
    MakeFile(folder + L"quake2.exe");
    lstrcpyW(GamePath, folder.c_str());
    DoubleClick(0);
    ASSERT_EQ(shownBoxes.size(), 1u);
    EXPECT_EQ(statusLines.back().rfind(L"Couldn't start " + folder + L"quake2.exe (error ", 0), 0u)
        << statusLines.back().c_str();
    EXPECT_TRUE(IsWindow(MainWindow));
}

TEST_F(LauncherTest, EntryTooLongForAPathIsPassedOverAlone)
{
    std::wstring folder = RootOf(L'C') + L"long\\";
    // Names that fit the file system, but not a path the search could form.
    int nameLength = PathSize - 1 - static_cast<int>(folder.size());
    for (int index = 0; index < 12; index++)
        MakeFile(folder + std::wstring(1, L'a' + index) + std::wstring(nameLength - 1, L'n'));
    MakeFile(folder + L"quake2.exe");

    // The passing over matters only when a long entry comes first.
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((folder + L"*").c_str(), &entry);
    bool longEntryFirst = false;
    do {
        if (_wcsicmp(entry.cFileName, L"quake2.exe") == 0)
            break;
        longEntryFirst = longEntryFirst || lstrlenW(entry.cFileName) == nameLength;
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    ASSERT_TRUE(longEntryFirst) << "the file system delivered the game before every long name";

    DoubleClick(0);
    EXPECT_EQ(OfferedDirectories(), std::vector<std::wstring>{folder});
}

TEST_F(LauncherTest, SearchFollowsNoLinkAndWalksEveryDirectoryOnce)
{
    // Drive C is a folder whose parent holds a game the search must not reach.
    std::wstring outside = RootOf(L'C');
    MakeFile(outside + L"quake2.exe");
    std::wstring root = outside + L"drive\\";
    MakeFile(root + L"Games\\Quake2\\quake2.exe");
    ASSERT_TRUE(MakeLinkToParent(root, L"Up"));
    drivesElsewhere[L'C'] = root;
    // Drive E is a folder of drive C.
    drivesElsewhere[L'E'] = root + L"Games\\";
    DoubleClick(0);
    EXPECT_EQ(OfferedDirectories(), std::vector<std::wstring>{root + L"Games\\Quake2\\"});
    EXPECT_TRUE(StatusShown(L"Trying to find quake2.exe on " + root + L"Games\\..."));
    EXPECT_EQ(statusLines.back().rfind(L"Couldn't find a Quake II executable!", 0), 0u);
}

HANDLE driveReleased;
bool driveHeldTooLong;
volatile LONG driveLooks;

// Drive C answers only once released, as a slow drive would; E is fixed.
UINT WINAPI SlowDriveType(LPCWSTR root)
{
    if (RootOf(L'C') == root) {
        InterlockedIncrement(&driveLooks);
        driveHeldTooLong = WaitForSingleObject(driveReleased, 10000) != WAIT_OBJECT_0;
    }
    return TestDriveType(root);
}

// The search goes on beside the window: the double-click returns at once, a
// second one starts no other search, and Escape stops it with nothing more
// to follow; closing the window during a search closes it as ever.
TEST_F(LauncherTest, SearchGoesOnBesideTheWindowAndEscapeStopsIt)
{
    MakeFile(RootOf(L'E') + L"q2\\quake2.exe");
    driveReleased = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    driveLooks = 0;
    DriveTypeOf = SlowDriveType;
    StartDoubleClick(0);
    // The search is held at drive C while the window goes on.
    ASSERT_TRUE(PumpUntil([] { return driveLooks == 1; }, 5000, MainWindow));
    StartDoubleClick(0);
    EXPECT_TRUE(GameSearchRunning());
    SendMessageW(MainWindow, WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(statusLines.back(), L"Stopped searching for quake2.exe.");
    SetEvent(driveReleased);
    EXPECT_TRUE(PumpUntil([] { return !GameSearchRunning(); }, 10000, MainWindow));
    EXPECT_FALSE(driveHeldTooLong) << "the double-click waited for the drive";
    EXPECT_EQ(driveLooks, 1);
    PumpFor(50, MainWindow);
    EXPECT_TRUE(shownBoxes.empty());
    EXPECT_EQ(statusLines.back(), L"Stopped searching for quake2.exe.");
    EXPECT_STREQ(GamePath, L"");
    EXPECT_TRUE(IsWindow(MainWindow));

    ResetEvent(driveReleased);
    StartDoubleClick(0);
    ASSERT_TRUE(PumpUntil([] { return driveLooks == 2; }, 5000, MainWindow));
    DestroyWindow(MainWindow);
    SetEvent(driveReleased);
    EXPECT_TRUE(PumpUntil([] { return !GameSearchRunning(); }, 10000));
    EXPECT_TRUE(shownBoxes.empty());
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, SettingsKeyName, 0, KEY_READ, &key), ERROR_SUCCESS)
        << "the settings were not saved";
    RegCloseKey(key);
    DriveTypeOf = TestDriveType;
    CloseHandle(driveReleased);
}

}  // namespace

namespace {

// The join's command line: the password, or the spectator flag or password,
// comes before the server; with neither it is the plain join's.
TEST(JoinCommandLine, CarriesThePasswordOrTheSpectatorBeforeTheServer)
{
    struct Case {
        bool spectator;
        const wchar_t* password;
        const wchar_t* join;
    };
    const Case cases[] = {
        {false, L"", L""},
        {false, L"s3cret", L" +set password \"s3cret\""},
        {true, L"", L" +set spectator 1"},
        {true, L"watch", L" +set spectator \"watch\""},
    };
    for (const Case& test : cases) {
        JoinChoice choice = {test.spectator, L""};
        lstrcpyW(choice.password, test.password);
        wchar_t commandLine[1024];
        EXPECT_TRUE(FormatGameCommandLine(L"C:\\Q2\\\\quake2.exe", L"192.0.2.10:960", choice, commandLine, 1024));
        EXPECT_EQ(std::wstring(commandLine), std::wstring(L"\"C:\\Q2\\\\quake2.exe\" +set game \"quarrix\"") + test.join +
                                                 L" +connect \"192.0.2.10:960\"");
    }
}

// Whatever a caller passes, nothing reaches the game's command line that
// the game would split or read as a command of its own.
TEST(JoinCommandLine, RefusesWhatTheGameWouldSplitOrRun)
{
    const wchar_t* addresses[] = {L"192.0.2.10:960 +exec autoexec.cfg", L"192.0.2.10:960+quit", L"host-name:27910",
                                  L"192.0.2.10", L"192.0.2.256:960", L"192.0.2.10:0", L"192.0.2.10:65536",
                                  L"192.0.2.10:960\"", L""};
    for (const wchar_t* address : addresses) {
        JoinChoice choice = {false, L""};
        wchar_t commandLine[1024] = L"unchanged";
        EXPECT_FALSE(FormatGameCommandLine(L"C:\\Q2\\quake2.exe", address, choice, commandLine, 1024)) << address;
        EXPECT_STREQ(commandLine, L"");
    }
    const wchar_t* passwords[] = {L"x +exec autoexec.cfg", L"two words", L"a+b", L"tab\there", L"caf\u00e9", L"q\"t"};
    for (const wchar_t* password : passwords) {
        for (bool spectator : {false, true}) {
            JoinChoice choice = {spectator, L""};
            lstrcpyW(choice.password, password);
            wchar_t commandLine[1024];
            EXPECT_FALSE(FormatGameCommandLine(L"C:\\Q2\\quake2.exe", L"192.0.2.10:960", choice, commandLine, 1024))
                << password;
        }
    }
}

// Links as pages write them: the good ones give a host and port, every
// hostile or broken one is refused with a reason.
TEST(JoinLinks, GoodLinksAreReadAndHostileOnesRefused)
{
    struct Good {
        const wchar_t* text;
        bool spectator;
        const wchar_t* host;
        WORD port;
    };
    const Good good[] = {
        {L"quarrix://connect/203.0.113.7:27911", false, L"203.0.113.7", 27911},
        {L"QUARRIX://Connect/frag.example.org", false, L"frag.example.org", 27910},
        {L"quarrix://spectate/my-server.example.net:1/", true, L"my-server.example.net", 1},
        {L"quarrix://connect/203.0.113.7:65535/", false, L"203.0.113.7", 65535},
    };
    for (const Good& test : good) {
        JoinLink link;
        EXPECT_EQ(ReadJoinLink(test.text, false, &link), nullptr) << test.text;
        EXPECT_EQ(link.spectator, test.spectator) << test.text;
        EXPECT_STREQ(link.host, test.host);
        EXPECT_EQ(link.port, test.port) << test.text;
    }
    std::wstring tooLong = L"quarrix://connect/" + std::wstring(279, L'a') + L".org";
    ASSERT_EQ(tooLong.size(), 301u);
    JoinLink link;
    const std::wstring hostile[] = {
        L"quarrix://connect/203.0.113.7:27910+exec autoexec.cfg", L"quarrix://connect/203.0.113.7;quit",
        L"quarrix://connect/203.0.113.7 +quit",   L"quarrix://connect/203.0.113.7%20+quit",
        L"quarrix://connect/\"203.0.113.7\"",     L"quarrix://connect/[::1]:27910",
        L"quarrix://connect/203.0.113.7:0",       L"quarrix://connect/203.0.113.7:65536",
        tooLong,                                  L"quarrix://player:secret@203.0.113.7:27910",
        L"quarrix://connect/203.0.113.7?password=x", L"quarrix://exec/autoexec.cfg",
        L"quarrix://connect/",                    L"quarrix://connect/a/b",
        L"http://203.0.113.7:27910",              L"quarrix://connect/-x:27910x",
        L"203.0.113.7:27910",                     L"quarrix://connect/caf\u00e9.example",
    };
    for (const std::wstring& text : hostile)
        EXPECT_NE(ReadJoinLink(text.c_str(), false, &link), nullptr) << text;
    // From the command line, a bare address is a link too.
    EXPECT_EQ(ReadJoinLink(L"203.0.113.7:27910", true, &link), nullptr);
    EXPECT_EQ(link.port, 27910);
    wchar_t shown[40];
    ShortenLink(tooLong.c_str(), shown, 40);
    EXPECT_EQ(std::wstring(shown), tooLong.substr(0, 36) + L"...");
}

TEST(JoinPasswords, WhatTheGameCannotTakeIsRefused)
{
    const wchar_t* refused[] = {L"", L"two\"words", L"ends\\", L"semi;colon", L"tab\there", L"caf\u00e9",
                                L"two words", L"x +exec autoexec.cfg", L"a+b",
                                L"0123456789012345678901234567890123456789012345678901234567890123"};
    for (const wchar_t* text : refused) {
        EXPECT_NE(PasswordRefusal(text, PlayerPassword), nullptr) << text;
        EXPECT_NE(PasswordRefusal(text, SpectatorPassword), nullptr) << text;
    }
    EXPECT_EQ(PasswordRefusal(L"s3cret!#$%&'()*,-./:<=>?@[]^_`{|}~", PlayerPassword), nullptr);
    EXPECT_EQ(PasswordRefusal(L"-ice-cold-", SpectatorPassword), nullptr);
    EXPECT_NE(PasswordRefusal(L"0", SpectatorPassword), nullptr);
    EXPECT_EQ(PasswordRefusal(L"0", PlayerPassword), nullptr);
}

std::vector<std::wstring> joinRefusals;
std::wstring offeredPassword;
bool refusalOutstayed;  // a refusal still shown once the text changed

// Types a refused password first, then a good one to remember.
void CALLBACK AnswerJoinDialog(HWND, UINT, UINT_PTR, DWORD)
{
    HWND dialog = FindWindowW(L"#32770", L"Join Server");
    if (dialog == nullptr || !IsWindowEnabled(GetDlgItem(dialog, IDOK)))
        return;
    wchar_t refusal[256] = L"";
    GetDlgItemTextW(dialog, IDC_JOIN_REFUSAL, refusal, 256);
    if (joinRefusals.empty()) {
        wchar_t offered[256] = L"";
        GetDlgItemTextW(dialog, IDC_JOIN_PASSWORD, offered, 256);
        offeredPassword = offered;
    }
    if (joinRefusals.empty() || refusal[0] != L'\0')
        joinRefusals.push_back(refusal);
    bool first = joinRefusals.size() == 1;
    SetDlgItemTextW(dialog, IDC_JOIN_PASSWORD, first ? L"two\"words" : L"s3cret");
    GetDlgItemTextW(dialog, IDC_JOIN_REFUSAL, refusal, 256);
    refusalOutstayed = refusalOutstayed || refusal[0] != L'\0';
    CheckDlgButton(dialog, IDC_REMEMBER_PASSWORD, BST_CHECKED);
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
}

// A server that needs a password asks for it: a kept one the game cannot
// take is not offered, a refused one never reaches the game, a good one
// joins and is kept encrypted; a value that cannot be decrypted is no
// password.
TEST_F(LauncherTest, PasswordIsAskedRefusedKeptAndJoinedWith)
{
    std::wstring folder = RootOf(L'C') + L"Games\\Quake2\\";
    PlaceStandInGame(folder + L"quake2.exe");
    lstrcpyW(GamePath, folder.c_str());
    ServerTable.records[0].needPass = NeedsPlayerPassword;
    // The data-protection API finds its provider among the machine's keys,
    // which the scratch registry hides; it only reads them.
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    ASSERT_TRUE(KeepPassword(L"192.0.2.10:960", PlayerPassword, L"x +exec autoexec.cfg"));
    joinRefusals.clear();
    refusalOutstayed = false;
    UINT_PTR timer = SetTimer(nullptr, 0, 30, AnswerJoinDialog);
    DoubleClick(0);
    KillTimer(nullptr, timer);
    EXPECT_EQ(offeredPassword, L"");
    EXPECT_FALSE(refusalOutstayed);
    ASSERT_EQ(joinRefusals.size(), 2u);
    EXPECT_EQ(joinRefusals[1], L"A password cannot hold a double quote (\").");
    std::vector<std::wstring> launch = LaunchRecord(folder);
    ASSERT_EQ(launch.size(), 2u);
    EXPECT_EQ(launch[0], L"\"" + folder +
                             L"quake2.exe\" +set game \"quarrix\" +set password \"s3cret\" +connect \"192.0.2.10:960\"");

    wchar_t recalled[GamePasswordSize];
    EXPECT_TRUE(RecallPassword(L"192.0.2.10:960", PlayerPassword, recalled));
    EXPECT_STREQ(recalled, L"s3cret");
    EXPECT_TRUE(PasswordKept(L"192.0.2.10:960"));
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, (std::wstring(SettingsKeyName) + L"\\Passwords").c_str(), 0,
                            KEY_READ | KEY_WRITE, &key),
              ERROR_SUCCESS);
    BYTE stored[4096];
    DWORD size = sizeof(stored);
    DWORD type = REG_NONE;
    ASSERT_EQ(RegQueryValueExW(key, L"192.0.2.10:960", nullptr, &type, stored, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_BINARY));
    std::string bytes(reinterpret_cast<char*>(stored), size);
    EXPECT_EQ(bytes.find("s3cret"), std::string::npos);
    EXPECT_EQ(bytes.find(std::string("s\0003\000c\000r\000e\000t", 11)), std::string::npos);

    RegSetValueExW(key, L"192.0.2.10:960", 0, REG_BINARY, stored, size / 2);
    RegCloseKey(key);
    EXPECT_FALSE(RecallPassword(L"192.0.2.10:960", PlayerPassword, recalled));
    EXPECT_STREQ(recalled, L"");
}

// Enter on the selected server joins it, as a double-click does.
TEST_F(LauncherTest, EnterJoinsTheSelectedServer)
{
    std::wstring folder = RootOf(L'C') + L"Games\\Quake2\\";
    PlaceStandInGame(folder + L"quake2.exe");
    lstrcpyW(GamePath, folder.c_str());
    SelectServerRow(0);
    MSG enter = {ServerList, WM_KEYDOWN, VK_RETURN, 1, 0, {0, 0}};
    EXPECT_TRUE(TranslateMainWindowKeys(&enter));
    EXPECT_FALSE(IsWindow(MainWindow));
    EXPECT_EQ(LaunchRecord(folder).at(0), L"\"" + folder + L"quake2.exe\" +set game \"quarrix\" +connect \"192.0.2.10:960\"");
}

// A server that does not say it needs a password is asked for one all the
// same through "Join with Password...".
TEST_F(LauncherTest, JoinWithPasswordAsksWhateverTheServerSays)
{
    std::wstring folder = RootOf(L'C') + L"Games\\Quake2\\";
    PlaceStandInGame(folder + L"quake2.exe");
    lstrcpyW(GamePath, folder.c_str());
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    joinRefusals.clear();
    SelectServerRow(0);
    UINT_PTR timer = SetTimer(nullptr, 0, 30, AnswerJoinDialog);
    SendMessageW(MainWindow, WM_COMMAND, IDM_JOIN_WITH_PASSWORD, 0);
    KillTimer(nullptr, timer);
    EXPECT_EQ(joinRefusals.size(), 2u);
    std::vector<std::wstring> launch = LaunchRecord(folder);
    ASSERT_EQ(launch.size(), 2u);
    EXPECT_EQ(launch[0], L"\"" + folder +
                             L"quake2.exe\" +set game \"quarrix\" +set password \"s3cret\" +connect \"192.0.2.10:960\"");
}

LabServer FullServer(int port, const std::string& name, int places)
{
    LabServer server;
    server.port = port;
    server.info = {{"hostname", name}, {"mapname", "q2dm1"}, {"maxclients", std::to_string(places)}};
    for (int player = 0; player < places; player++)
        server.players.push_back({player, 20, name + " " + std::to_string(player)});
    return server;
}

int RowOfHost(const std::wstring& host)
{
    for (int row = 0; row < VisibleServerCount; row++) {
        if (CellText(ServerList, row, 0) == host)
            return row;
    }
    return -1;
}

// Joining a full server offers to wait: the wait tells of each answer and
// stops on Escape; a server that stops answering ends it; an answer with a
// free place joins at once. The server is asked no faster than the refresh
// asks.
TEST_F(LauncherTest, FullServerIsWaitedForAndJoinedWhenAPlaceIsFree)
{
    std::wstring folder = RootOf(L'C') + L"Games\\Quake2\\";
    PlaceStandInGame(folder + L"quake2.exe");
    lstrcpyW(GamePath, folder.c_str());
    LabScenario scenario;
    scenario.servers = {FullServer(28060, "Full House", 2), FullServer(28061, "Gone Quiet", 1)};
    scenario.servers[0].leaveEvery = 4000;
    StopLab(lab);
    ASSERT_TRUE(ServeLab(scenario));
    StartOrAbortUpdate();
    WaitForUpdate();
    ASSERT_NE(RowOfHost(L"Full House"), -1);

    answers = {IDYES};
    DoubleClick(RowOfHost(L"Full House"));
    EXPECT_TRUE(PumpUntil(
        [] { return StatusLine() == L"Waiting for a free place on Full House: 2/2, asked 1 time. Esc stops."; },
        5000, MainWindow));
    SendMessageW(MainWindow, WM_COMMAND, IDCANCEL, 0);
    EXPECT_FALSE(FreePlaceWaitRunning());
    EXPECT_EQ(StatusLine(), L"Stopped waiting for Full House.");

    scenario.servers[1].silent = true;
    StopLab(lab);
    ASSERT_TRUE(ServeLab(scenario));
    // Escape also ends the round still asking a silent server.
    ASSERT_TRUE(PumpUntil([] { return TableAtRest(); }, 5000, MainWindow));
    answers = {IDYES};
    DoubleClick(RowOfHost(L"Gone Quiet"));
    ASSERT_TRUE(FreePlaceWaitRunning());
    ASSERT_FALSE(TableAtRest());
    SendMessageW(MainWindow, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(PumpUntil([] { return TableAtRest(); }, 1000, MainWindow));
    // The lab notes the stopped round's request as it comes, maybe later.
    EXPECT_TRUE(PumpUntil([this] { return !LabServerRequests(lab, 1).arrivals.empty(); }, 1000, MainWindow));
    size_t askedBefore = LabServerRequests(lab, 1).arrivals.size();
    FreePlaceSilenceLimit = 2500;
    answers = {IDYES};
    DoubleClick(RowOfHost(L"Gone Quiet"));
    EXPECT_TRUE(PumpUntil([] { return !FreePlaceWaitRunning(); }, 15000, MainWindow));
    FreePlaceSilenceLimit = 60000;
    EXPECT_EQ(StatusLine(), L"Gone Quiet stopped answering.");
    std::vector<DWORD> asked = LabServerRequests(lab, 1).arrivals;
    ASSERT_GE(asked.size(), askedBefore + 3);
    for (size_t request = askedBefore + 1; request < asked.size(); request++)
        EXPECT_GE(asked[request] - asked[request - 1], 900u) << request;

    // The lab started again: by now a player has left Full House.
    answers = {IDYES};
    DoubleClick(RowOfHost(L"Full House"));
    EXPECT_TRUE(PumpUntil([] { return !IsWindow(MainWindow); }, 10000));
    std::vector<std::wstring> launch = LaunchRecord(folder);
    ASSERT_EQ(launch.size(), 2u);
    EXPECT_EQ(launch[0], L"\"" + folder + L"quake2.exe\" +set game \"quarrix\" +connect \"127.0.0.1:28060\"");
}

// Seen from inside Config's own loop as the place frees: whether the window
// and the dialog were still there, and the wait line then.
struct HeldPlace {
    bool seen;
    bool windowStayed;
    std::wstring line;
};
HeldPlace heldPlace;

void CALLBACK CloseConfigOnceHeld(HWND, UINT, UINT_PTR, DWORD)
{
    HWND config = FindWindowW(L"#32770", L"Config");
    if (heldPlace.seen || config == nullptr || StatusLine().rfind(L"A place is free", 0) != 0)
        return;
    heldPlace = {true, IsWindow(MainWindow) != FALSE, StatusLine()};
    PostMessageW(config, WM_COMMAND, IDOK, 0);
}

// A place that frees while a dialog is open is held, not joined under it:
// the join waits until the dialog has closed, outside the refresh's message.
TEST_F(LauncherTest, PlaceFoundUnderADialogIsJoinedWhenItCloses)
{
    std::wstring folder = RootOf(L'C') + L"Games\\Quake2\\";
    PlaceStandInGame(folder + L"quake2.exe");
    lstrcpyW(GamePath, folder.c_str());
    LabScenario scenario;
    scenario.servers = {FullServer(28062, "Crowded", 2)};
    scenario.servers[0].leaveEvery = 3000;
    StopLab(lab);
    ASSERT_TRUE(ServeLab(scenario));
    StartOrAbortUpdate();
    WaitForUpdate();
    ASSERT_NE(RowOfHost(L"Crowded"), -1);
    answers = {IDYES};
    DoubleClick(RowOfHost(L"Crowded"));
    ASSERT_TRUE(FreePlaceWaitRunning());

    heldPlace = {};
    UINT_PTR timer = SetTimer(nullptr, 0, 50, CloseConfigOnceHeld);
    PostMessageW(MainWindow, WM_COMMAND, IDC_CONFIG, 0);
    EXPECT_TRUE(PumpUntil([] { return !IsWindow(MainWindow); }, 15000));
    KillTimer(nullptr, timer);
    EXPECT_TRUE(heldPlace.seen);
    EXPECT_TRUE(heldPlace.windowStayed);
    EXPECT_EQ(heldPlace.line, L"A place is free on Crowded: joining as soon as the open dialog closes.");
    std::vector<std::wstring> launch = LaunchRecord(folder);
    ASSERT_EQ(launch.size(), 2u);
    EXPECT_EQ(launch[0], L"\"" + folder + L"quake2.exe\" +set game \"quarrix\" +connect \"127.0.0.1:28062\"");
}

// What the "Join Link" boxes said, in order; each is answered with the next
// of `linkAnswers` (Cancel or No once they run out).
std::vector<std::wstring> linkBoxes;
std::deque<int> linkAnswers;

void CALLBACK AnswerJoinLink(HWND, UINT, UINT_PTR, DWORD)
{
    HWND box = FindWindowW(L"#32770", L"Join Link");
    if (box == nullptr || !IsWindowEnabled(box))
        return;
    HWND text = GetDlgItem(box, IDC_JOIN_LINK_TEXT);
    wchar_t said[1024] = L"";
    GetWindowTextW(text != nullptr ? text : GetDlgItem(box, 0xFFFF), said, 1024);
    linkBoxes.push_back(said);
    int answer = linkAnswers.empty() ? IDCANCEL : linkAnswers.front();
    if (!linkAnswers.empty())
        linkAnswers.pop_front();
    if (text == nullptr && answer == IDCANCEL)
        answer = IDNO;
    EnableWindow(box, FALSE);
    PostMessageW(box, WM_COMMAND, answer, 0);
}

// A link to a lab server: it is asked, its row selected, and the player
// asked; Join goes the usual way, through the full server's offer to wait
// and the password question, to the game. A hostile link is refused.
TEST_F(LauncherTest, LinksLeadThroughTheUsualJoin)
{
    std::wstring folder = RootOf(L'C') + L"Games\\Quake2\\";
    PlaceStandInGame(folder + L"quake2.exe");
    lstrcpyW(GamePath, folder.c_str());
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    LabScenario scenario;
    scenario.servers = {FullServer(28065, "Packed", 2), FullServer(28066, "Locked", 4)};
    scenario.servers[1].players.pop_back();
    scenario.servers[1].info.push_back({"needpass", "1"});
    StopLab(lab);
    ASSERT_TRUE(ServeLab(scenario));
    linkBoxes.clear();
    UINT_PTR timer = SetTimer(nullptr, 0, 30, AnswerJoinLink);

    KeepJoinLink(L"quarrix://connect/127.0.0.1:28065 +exec autoexec.cfg");
    EXPECT_TRUE(PumpUntil([] { return linkBoxes.size() == 1; }, 5000, MainWindow));
    linkAnswers = {IDOK};
    answers = {IDNO};
    KeepJoinLink(L"quarrix://connect/127.0.0.1:28065");
    EXPECT_TRUE(PumpUntil([] { return linkBoxes.size() == 2 && answers.empty(); }, 10000, MainWindow));
    EXPECT_EQ(CellText(ServerList, SelectedServerRow(), 0), L"Packed");

    joinRefusals.clear();
    UINT_PTR passwordTimer = SetTimer(nullptr, 0, 30, AnswerJoinDialog);
    linkAnswers = {IDOK};
    KeepJoinLink(L"QUARRIX://connect/127.0.0.1:28066/");
    EXPECT_TRUE(PumpUntil([] { return !IsWindow(MainWindow); }, 10000));
    KillTimer(nullptr, passwordTimer);
    KillTimer(nullptr, timer);
    ASSERT_EQ(linkBoxes.size(), 3u);
    EXPECT_EQ(linkBoxes[0].rfind(L"This link cannot be followed:", 0), 0u) << linkBoxes[0];
    EXPECT_EQ(linkBoxes[1], L"Join Packed (q2dm1, 2/2) at 127.0.0.1:28065?");
    EXPECT_EQ(linkBoxes[2], L"Join Locked (q2dm1, 3/4) at 127.0.0.1:28066?");
    ASSERT_EQ(shownBoxes.size(), 1u);
    EXPECT_EQ(shownBoxes[0].caption, L"Server Full");
    std::vector<std::wstring> launch = LaunchRecord(folder);
    ASSERT_EQ(launch.size(), 2u);
    EXPECT_EQ(launch[0], L"\"" + folder +
                             L"quake2.exe\" +set game \"quarrix\" +set password \"s3cret\" +connect \"127.0.0.1:28066\"");
}

void StoreText(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& text,
               DWORD type = REG_SZ)
{
    HKEY key;
    if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

// The first known place that holds the game, or "" for none.
std::wstring FirstPlaceWithGame()
{
    static wchar_t places[MaxKnownPlaces][PathSize];
    int count = ListKnownPlaces(L"quake2.exe", places);
    for (int index = 0; index < count; index++) {
        if (FolderHoldsGame(places[index], L"quake2.exe"))
            return places[index];
    }
    return L"";
}

// Steam's libraries, GOG's games and App Paths are looked in before any
// drive, each store read as untrusted; a damaged library list gives no
// place and no crash.
TEST_F(LauncherTest, KnownPlacesAreLookedInBeforeAnyDrive)
{
    std::wstring scratch = drives.path;
    std::wstring steam = scratch + L"steam\\";
    std::wstring library = scratch + L"lib two\\";
    // As Steam writes them: no trailing backslash, the others doubled.
    auto escaped = [](const std::wstring& folder) {
        std::string text;
        for (wchar_t character : folder.substr(0, folder.size() - 1))
            text += character == L'\\' ? std::string("\\\\") : std::string(1, static_cast<char>(character));
        return text;
    };
    std::wstring forward = steam;
    std::replace(forward.begin(), forward.end(), L'\\', L'/');
    StoreText(HKEY_CURRENT_USER, L"Software\\Valve\\Steam", L"SteamPath", forward);
    std::wstring vdf = steam + L"steamapps\\libraryfolders.vdf";
    MakeFile(vdf, ("\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + escaped(steam) +
                   "\"\n\t\t\"apps\" { \"2320\" \"0\" }\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + escaped(library) +
                   "\"\n\t}\n}\n").c_str());
    EXPECT_EQ(FirstPlaceWithGame(), L"");
    std::wstring steamGame = library + L"steamapps\\common\\Quake 2\\";
    MakeFile(steamGame + L"quake2.exe");
    EXPECT_EQ(FirstPlaceWithGame(), steamGame);

    const char* damaged[] = {"\"libraryfolders\" { \"1\" \"", "}}}}{{{{", "\"libraryfolders\" {{{{{{{{{{{{{{{{{{{{ \"path\" \"x\"",
                             ""};
    for (const char* text : damaged) {
        MakeFile(vdf, text);
        EXPECT_EQ(FirstPlaceWithGame(), L"") << text;
    }

    std::wstring gog = scratch + L"gog\\Quake II\\";
    MakeFile(gog + L"quake2.exe");
    StoreText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\GOG.com\\Games\\1441974651", L"path", gog);
    EXPECT_EQ(FirstPlaceWithGame(), gog);

    std::wstring apps = scratch + L"apps\\";
    MakeFile(apps + L"quake2.exe");
    StoreText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\quake2.exe", nullptr,
              L"\"" + apps + L"quake2.exe\"");
    DeleteFileW((gog + L"quake2.exe").c_str());
    EXPECT_EQ(FirstPlaceWithGame(), apps);

    // Taken: the game starts, and no drive is walked.
    PlaceStandInGame(apps + L"quake2.exe");
    answers = {IDYES};
    DoubleClick(0);
    EXPECT_EQ(OfferedDirectories(), std::vector<std::wstring>{apps});
    for (const std::wstring& line : statusLines)
        EXPECT_EQ(line.rfind(L"Trying to find", 0), std::wstring::npos) << line;
    EXPECT_EQ(LaunchRecord(apps).size(), 2u);
}

// Stores that list more than the places can hold, a key name beyond the
// platform's limit, a path to expand: the game's folder is still found, and
// the fixed places keep theirs.
TEST_F(LauncherTest, CrowdedStoresLeaveRoomForTheGame)
{
    std::wstring scratch = drives.path;
    const std::wstring games = L"SOFTWARE\\GOG.com\\Games\\";
    std::wstring gog = scratch + L"gog\\Quake II\\";
    MakeFile(gog + L"quake2.exe");
    SetEnvironmentVariableW(L"QUARRIX_TEST_GOG", (scratch + L"gog").c_str());
    StoreText(HKEY_LOCAL_MACHINE, games + L"zz", L"path", L"%QUARRIX_TEST_GOG%\\Quake II\\", REG_EXPAND_SZ);
    EXPECT_EQ(FirstPlaceWithGame(), gog) << "an expandable path";
    StoreText(HKEY_LOCAL_MACHINE, games + std::wstring(300, L'a'), L"path", scratch);
    EXPECT_EQ(FirstPlaceWithGame(), gog) << "after a key name too long";
    for (int game = 0; game < MaxKnownPlaces + 6; game++)
        StoreText(HKEY_LOCAL_MACHINE, games + L"y" + std::to_wstring(game), L"path", scratch + std::to_wstring(game));
    EXPECT_EQ(FirstPlaceWithGame(), gog) << "after many other games";
    static wchar_t places[MaxKnownPlaces][PathSize];
    int count = ListKnownPlaces(L"quake2.exe", places);
    EXPECT_NE(std::find(places, places + count, RootOf(L'C') + L"Quake2\\"), places + count);
    SetEnvironmentVariableW(L"QUARRIX_TEST_GOG", nullptr);

    // A library list longer than the places: the first ones are looked in.
    std::string vdf = "\"libraryfolders\"\n{\n";
    for (int library = 0; library < MaxKnownPlaces + 6; library++)
        vdf += "\"" + std::to_string(library) + "\" { \"path\" \"lib" + std::to_string(library) + "\" }\n";
    vdf += "}\n";
    wchar_t libraries[MaxKnownPlaces][PathSize];
    EXPECT_EQ(ReadSteamLibraries(vdf.c_str(), static_cast<int>(vdf.size()), libraries, MaxKnownPlaces),
              MaxKnownPlaces);
    EXPECT_STREQ(libraries[0], L"lib0");
}

// Cancel in the question stops the search, as Escape does, and offers to
// browse for the folder instead.
TEST_F(LauncherTest, CancelInTheQuestionStopsTheSearch)
{
    MakeFile(RootOf(L'C') + L"Quake2\\quake2.exe");
    MakeFile(RootOf(L'C') + L"elsewhere\\quake2.exe");
    answers = {IDCANCEL, IDNO};
    DoubleClick(0);
    EXPECT_EQ(OfferedDirectories(), std::vector<std::wstring>{RootOf(L'C') + L"Quake2\\"});
    ASSERT_EQ(shownBoxes.size(), 2u);
    EXPECT_EQ(shownBoxes[1].text, L"Stopped searching for quake2.exe.\r\n\r\nBrowse for the folder that holds it?");
    EXPECT_EQ(statusLines.back(), L"Stopped searching for quake2.exe.");
    EXPECT_FALSE(StatusShown(L"Trying to find quake2.exe on " + RootOf(L'C') + L"..."));
    EXPECT_TRUE(IsWindow(MainWindow));
}

}  // namespace
