; The Windows installer of Tessivane for one architecture: the program, the
; library, the licence and the readme in the chosen folder; the header and
; the import library for developers in include\ and lib\ below it; a
; Start-menu shortcut; and an uninstaller that the system's list of
; programs knows. The build defines every file and name:
;   makensis -DARCH=x64|x86 -DVERSION=1.0.0 -DOUTFILE=... -DPROGRAM=...
;            -DLIBRARY=... -DIMPORT_LIBRARY=... -DHEADER=... -DVERSION_HEADER=...
;            -DLICENSE_FILE=... -DREADME=... installer.nsi
; Silent use: setup.exe /S [/D=C:\folder] installs, Uninstall.exe /S removes.

Unicode true
SetCompressor /SOLID lzma

!if ${ARCH} == x64
  Target amd64-unicode
  !define BITS 64
  InstallDir "$PROGRAMFILES64\Tessivane"
!else
  Target x86-unicode
  !define BITS 32
  InstallDir "$PROGRAMFILES\Tessivane"
!endif

; Each architecture has a key of its own in its view of the registry, and a
; shortcut of its own, so that both can be installed side by side.
!define NAME "Tessivane (${BITS}-bit)"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tessivane"
!define SHORTCUT "$SMPROGRAMS\${NAME}.lnk"

Name "${NAME}"
OutFile "${OUTFILE}"
RequestExecutionLevel admin
ShowInstDetails nevershow
ShowUninstDetails nevershow
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Tessivane"
VIAddVersionKey "FileDescription" "${NAME} ${VERSION} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Copyright (c) 2026, The Tessivane developers; BSD 3-Clause License"

LicenseData "${LICENSE_FILE}"
Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetShellVarContext all
!if ${ARCH} == x64
  SetRegView 64
!endif
FunctionEnd

Function un.onInit
  SetShellVarContext all
!if ${ARCH} == x64
  SetRegView 64
!endif
FunctionEnd

Section "Tessivane"
  SetOutPath "$INSTDIR"
  File "/oname=Tessivane.exe" "${PROGRAM}"
  File "/oname=Velumo.dll" "${LIBRARY}"
  File "/oname=LICENSE.txt" "${LICENSE_FILE}"
  File "/oname=README.txt" "${README}"
  SetOutPath "$INSTDIR\include"
  File "/oname=velumo.h" "${HEADER}"
  File "/oname=velumo_version.h" "${VERSION_HEADER}"
  SetOutPath "$INSTDIR\lib"
  File "/oname=libVelumo.dll.a" "${IMPORT_LIBRARY}"

  ; The program starts in its own folder, where it finds Velumo.dll.
  SetOutPath "$INSTDIR"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\Tessivane.exe"

  WriteUninstaller "$INSTDIR\Uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Tessivane.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Removes exactly what the installer laid down; a folder is removed only
; when nothing else is left in it.
Section "Uninstall"
  Delete "${SHORTCUT}"
  Delete "$INSTDIR\Tessivane.exe"
  Delete "$INSTDIR\Velumo.dll"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\include\velumo.h"
  Delete "$INSTDIR\include\velumo_version.h"
  Delete "$INSTDIR\lib\libVelumo.dll.a"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR\include"
  RMDir "$INSTDIR\lib"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
