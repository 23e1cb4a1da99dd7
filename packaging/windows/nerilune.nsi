; The Windows installer of Nerilune, made by packaging/windows_package.cmake:
;   makensis -NOCD -DVERSION=x.y.z -DOUTFILE=setup.exe -DWEB_ADDRESS=url nerilune.nsi
; run in the staged folder that holds Nerilune.aex and Nerilune.ofx.bundle.
;
; Nerilune.aex goes into the plug-in folder After Effects shares with the
; other Adobe hosts (Premiere Pro reads it too), so that it survives an
; update of After Effects; the OpenFX bundle goes where every OpenFX host
; looks. The uninstaller lives in Program Files\Nerilune and is listed under
; Add/Remove Programs. /S installs and uninstalls without a window.

!ifndef VERSION | OUTFILE | WEB_ADDRESS
  !error "the build passes -DVERSION, -DOUTFILE and -DWEB_ADDRESS"
!endif

Unicode true
; After Effects and the OpenFX hosts are 64-bit only: a 64-bit installer
; sees the real Program Files and the 64-bit registry.
Target amd64-unicode
SetCompressor /SOLID lzma

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Nerilune"
!define ADOBE_PLUGINS "$PROGRAMFILES64\Adobe\Common\Plug-ins\7.0\MediaCore"
!define OFX_PLUGINS "$COMMONFILES64\OFX\Plugins"

Name "Nerilune ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Nerilune"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Nerilune"
VIAddVersionKey "CompanyName" "Tavoric"
VIAddVersionKey "FileDescription" "Nerilune ${VERSION} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Tavoric"

Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Nerilune"
  SetShellVarContext all
  SetOutPath "${ADOBE_PLUGINS}\Nerilune"
  File "Nerilune.aex"
  SetOutPath "${OFX_PLUGINS}"
  File /r "Nerilune.ofx.bundle"

  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Nerilune ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Tavoric"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "${WEB_ADDRESS}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Removes what the installer put there, and each folder above it only when
; it is left empty: the Adobe and OpenFX folders are shared with other
; plug-ins.
Section "Uninstall"
  SetShellVarContext all
  Delete "${ADOBE_PLUGINS}\Nerilune\Nerilune.aex"
  RMDir "${ADOBE_PLUGINS}\Nerilune"
  RMDir "${ADOBE_PLUGINS}"
  RMDir "$PROGRAMFILES64\Adobe\Common\Plug-ins\7.0"
  RMDir "$PROGRAMFILES64\Adobe\Common\Plug-ins"
  RMDir "$PROGRAMFILES64\Adobe\Common"
  RMDir "$PROGRAMFILES64\Adobe"
  ; The bundle folder is ours alone.
  RMDir /r "${OFX_PLUGINS}\Nerilune.ofx.bundle"
  RMDir "${OFX_PLUGINS}"
  RMDir "$COMMONFILES64\OFX"

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
