; A 64-bit NSIS installer for the tests: installs app.exe, writes its
; uninstall key, and starts the program when it finishes, as its finish
; page's "run" box does. No one clicks its pages in a test: it runs
; silently whatever its command line. ZV_INSTALL_DELAY and
; ZV_UNINSTALL_DELAY (ms) make the installer or the uninstaller's copy
; take that long.
; makensis /DVERSION=x.y.z /DAPP=<app.exe> /DOUT=<setup.exe> notes.nsi
; With /DNAME=<name> /DCODE=<product code> /DIN_PLACE it installs under
; that name and registers its uninstaller with "_?=<install dir>", which
; makes it run where it is instead of starting a copy of itself.
Unicode true
Target amd64-unicode
!include "MUI2.nsh"
!include "x64.nsh"

!ifndef NAME
!define NAME "ZvNotes"
!endif
!ifndef CODE
!define CODE "{5E0C2B1A-ZV31-4000-8000-00000000A001}"
!endif
!define KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${CODE}"

Name "${NAME}"
OutFile "${OUT}"
InstallDir "$PROGRAMFILES64\${NAME}"
RequestExecutionLevel admin

!define MUI_FINISHPAGE_RUN "$INSTDIR\zvnotes.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
    SetSilent silent
    SetRegView 64
FunctionEnd

Function un.onInit
    SetSilent silent
    SetRegView 64
FunctionEnd

Section "Install"
    SetOutPath "$INSTDIR"
    File "/oname=zvnotes.exe" "${APP}"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    WriteRegStr HKLM "${KEY}" "DisplayName" "${NAME}"
    WriteRegStr HKLM "${KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${KEY}" "Publisher" "Zv Test Makers"
!ifdef IN_PLACE
    WriteRegStr HKLM "${KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" _?=$INSTDIR'
!else
    WriteRegStr HKLM "${KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
!endif
    ReadEnvStr $0 ZV_INSTALL_DELAY
    StrCmp $0 "" +2
    Sleep $0
SectionEnd

; What the finish page's run box does, also when silent.
Function .onInstSuccess
    Exec '"$INSTDIR\zvnotes.exe"'
FunctionEnd

Section "Uninstall"
    ReadEnvStr $0 ZV_UNINSTALL_DELAY
    StrCmp $0 "" +2
    Sleep $0
    Delete "$INSTDIR\zvnotes.exe"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${KEY}"
SectionEnd
