; The Windows setup program: a per-user install without elevation that puts the GUI and the
; command-line entry into %LOCALAPPDATA%\Programs\<product>, adds a Start menu shortcut and an
; entry in the system's list of installed apps, and writes an uninstaller that takes exactly that
; away again. What the hub keeps for the user (the plug-ins in the VST3 folder, its data folders,
; the stored credential) is never touched.
;
; The build defines what goes in (native/installer/CMakeLists.txt, from native/identity.cmake):
; PRODUCT_NAME, COMPANY, VERSION (MAJOR.MINOR.PATCH), HUB_EXE and CLI_EXE (the two programs),
; ICON and OUTFILE. /S installs and uninstalls without showing or asking anything.

!macro REQUIRE_DEFINE name
    !ifndef ${name}
        !error "define ${name} (makensis -D${name}=...)"
    !endif
!macroend
!insertmacro REQUIRE_DEFINE PRODUCT_NAME
!insertmacro REQUIRE_DEFINE COMPANY
!insertmacro REQUIRE_DEFINE VERSION
!insertmacro REQUIRE_DEFINE HUB_EXE
!insertmacro REQUIRE_DEFINE CLI_EXE
!insertmacro REQUIRE_DEFINE ICON
!insertmacro REQUIRE_DEFINE OUTFILE

Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh

!define HUB_PROGRAM "varn-hub.exe"
!define CLI_PROGRAM "varn-hub-cli.exe"
!define UNINSTALLER "uninstall.exe"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT_NAME}.lnk"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT_NAME}"
!define RUNNING_TEXT "${PRODUCT_NAME} is running. Close it and try again."
; The runtime's updater records the WebView2 runtime here, in the registry's 32-bit view, for the
; user or for the whole machine.
!define WEBVIEW2_CLIENT_STATE "Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_DOWNLOAD "https://developer.microsoft.com/microsoft-edge/webview2"

Name "${PRODUCT_NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT_NAME}"
; An upgrade goes where the version it replaces is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" InstallLocation
BrandingText "${PRODUCT_NAME} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 ProductName "${PRODUCT_NAME}"
VIAddVersionKey /LANG=1033 CompanyName "${COMPANY}"
VIAddVersionKey /LANG=1033 FileDescription "${PRODUCT_NAME} Setup"
VIAddVersionKey /LANG=1033 FileVersion "${VERSION}"
VIAddVersionKey /LANG=1033 ProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 LegalCopyright "${COMPANY}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${__FILEDIR__}/wizard.bmp"
!define MUI_ABORTWARNING
; Nothing system-wide changes, so the usual advice to close every other program does not apply.
!define MUI_WELCOMEPAGE_TEXT "Setup will install ${PRODUCT_NAME} ${VERSION} for your Windows account; it needs no administrator rights.$\r$\n$\r$\nIf ${PRODUCT_NAME} is running, close it first.$\r$\n$\r$\nClick Next to continue."
!define MUI_FINISHPAGE_RUN "$INSTDIR\${HUB_PROGRAM}"

!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE RefuseWhileRunning
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; Sets $R0 to the name of a program of the hub in $INSTDIR that runs, or to "" when none does.
; Windows lets a running program's file be read and even renamed, but never opened for writing.
!macro FIND_RUNNING_PROGRAM program
    ${If} $R0 == ""
    ${AndIf} ${FileExists} "$INSTDIR\${program}"
        ClearErrors
        ; "a" opens the file for writing without changing it.
        FileOpen $R1 "$INSTDIR\${program}" a
        ${If} ${Errors}
            StrCpy $R0 "${program}"
        ${Else}
            FileClose $R1
        ${EndIf}
    ${EndIf}
!macroend

; Goes on only once no program of the hub in $INSTDIR runs: the user may close it and retry.
; Cancelled, it keeps the user on the directory page or ends the run before anything has changed;
; silent, it ends the run at once with exit code 2.
!macro REFUSE_WHILE_RUNNING un
    Function ${un}RefuseWhileRunning
        ${Do}
            StrCpy $R0 ""
            !insertmacro FIND_RUNNING_PROGRAM "${HUB_PROGRAM}"
            !insertmacro FIND_RUNNING_PROGRAM "${CLI_PROGRAM}"
            ${If} $R0 == ""
                Return
            ${EndIf}
            ${IfNot} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${RUNNING_TEXT}" /SD IDCANCEL IDRETRY`
                ${If} ${Silent}
                    SetErrorLevel 2
                ${EndIf}
                Abort "${RUNNING_TEXT}"
            ${EndIf}
        ${Loop}
    FunctionEnd
!macroend
!insertmacro REFUSE_WHILE_RUNNING ""
!insertmacro REFUSE_WHILE_RUNNING "un."

; Adds the size of an installed file, in bytes, to $R0.
!macro ADD_FILE_SIZE file
    FileOpen $R1 "$INSTDIR\${file}" r
    FileSeek $R1 0 END $R2
    FileClose $R1
    IntOp $R0 $R0 + $R2
!macroend

Function WriteUninstallEntry
    WriteRegStr HKCU "${UNINSTALL_KEY}" DisplayName "${PRODUCT_NAME}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" DisplayVersion "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" Publisher "${COMPANY}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" DisplayIcon "$INSTDIR\${HUB_PROGRAM}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" InstallLocation "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" UninstallString '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" QuietUninstallString '"$INSTDIR\${UNINSTALLER}" /S'
    ; There is nothing to modify or repair: installing again does both.
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" NoModify 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" NoRepair 1
    StrCpy $R0 0
    !insertmacro ADD_FILE_SIZE "${HUB_PROGRAM}"
    !insertmacro ADD_FILE_SIZE "${CLI_PROGRAM}"
    !insertmacro ADD_FILE_SIZE "${UNINSTALLER}"
    IntOp $R0 $R0 + 1023
    IntOp $R0 $R0 / 1024
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" EstimatedSize $R0
FunctionEnd

; The hub's window is a WebView2 web view, so without the runtime it cannot open: the user hears
; of it here, with the runtime's download page at hand.
Function OfferWebView2
    ${If} ${Silent}
        Return
    ${EndIf}
    SetRegView 32
    ClearErrors
    ReadRegStr $R0 HKCU "${WEBVIEW2_CLIENT_STATE}" EBWebView
    ${If} ${Errors}
        ClearErrors
        ReadRegStr $R0 HKLM "${WEBVIEW2_CLIENT_STATE}" EBWebView
    ${EndIf}
    ${If} ${Errors}
        StrCpy $R1 missing
    ${Else}
        StrCpy $R1 ""
    ${EndIf}
    SetRegView default
    ${If} $R1 == missing
        ${If} ${Cmd} `MessageBox MB_YESNO|MB_ICONINFORMATION "${PRODUCT_NAME} needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer.$\r$\n$\r$\nOpen its download page now?$\r$\n${WEBVIEW2_DOWNLOAD}" IDYES`
            ExecShell "open" "${WEBVIEW2_DOWNLOAD}"
        ${EndIf}
    ${EndIf}
FunctionEnd

Function .onInit
    SetShellVarContext current
FunctionEnd

Section
    Call RefuseWhileRunning
    SetOutPath "$INSTDIR"
    File "/oname=${HUB_PROGRAM}" "${HUB_EXE}"
    File "/oname=${CLI_PROGRAM}" "${CLI_EXE}"
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"
    CreateShortcut "${SHORTCUT}" "$INSTDIR\${HUB_PROGRAM}" "" "$INSTDIR\${HUB_PROGRAM}" 0
    Call WriteUninstallEntry
    Call OfferWebView2
SectionEnd

Function un.onInit
    SetShellVarContext current
FunctionEnd

; Only what the installer put there; the folder goes too once it is empty.
Section "Uninstall"
    Call un.RefuseWhileRunning
    Delete "$INSTDIR\${HUB_PROGRAM}"
    Delete "$INSTDIR\${CLI_PROGRAM}"
    Delete "$INSTDIR\${UNINSTALLER}"
    RMDir "$INSTDIR"
    Delete "${SHORTCUT}"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
